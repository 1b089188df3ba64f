/*
 * Starts a helper program with a pipe to its standard input and one from its standard output, and
 * reads what it prints as lines. ReadLine gathers bytes in buffered and hands out one line a call,
 * and LineFields splits such a line into names and values. The object owns both pipe ends and the
 * process; its destructor closes the pipes, sends SIGTERM and waits for the process to end.
 */
#include "stand_in.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "waits.h"

extern char** environ;

namespace frundak::e2e {

StandIn::StandIn(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps descriptors 0 and 1 while the
    // four pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn returns the error number itself; an empty argv is caught first, since args[0]
    // would be null.
    const int failed =
        argv.empty() ? EINVAL : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent must drop the write end, or output would never report its end after the child
    // quits.
    close(out[1]);
    input = in[1];
    output = out[0];
    if (failed != 0) {
        close(input);
        close(output);
        pid = -1;
        throw std::runtime_error("cannot start " + (argv.empty() ? std::string("nothing") : argv.back()));
    }
}

StandIn::~StandIn() {
    close(input);
    close(output);
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::optional<std::string> StandIn::ReadLine(std::chrono::milliseconds wait) {
    const auto whole = [this] { return buffered.find('\n') != std::string::npos; };
    ReadUntil(wait, whole, [this](std::chrono::milliseconds slice) {
        return ReadArrival(output, slice, buffered) != Arrival::Ended;
    });
    if (!whole()) ReadArrival(output, std::chrono::milliseconds(0), buffered);  // a wait of nothing reads too
    // A timeout and an ended program look alike here; a partial line stays in buffered for the
    // next call.
    if (!whole()) return std::nullopt;
    const std::size_t newline = buffered.find('\n');
    std::string line = buffered.substr(0, newline);
    // Bytes past the newline are kept: "a=1\nb" returns "a=1" and leaves "b".
    buffered.erase(0, newline + 1);
    return line;
}

std::map<std::string, std::string> LineFields(std::string_view line) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view field = line.substr(start, end - start);
        // Splits at the first equals sign, so "x=1\ty=2=3" gives x "1" and y "2=3". A field
        // without one is skipped, and a repeated name keeps its last value.
        const std::size_t equals = field.find('=');
        if (equals != std::string_view::npos)
            fields[std::string(field.substr(0, equals))] = std::string(field.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

}  // namespace frundak::e2e
