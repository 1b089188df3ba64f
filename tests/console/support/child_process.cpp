/*
 * Forks children for the tests, brings back what they say through a pipe and turns their wait
 * status into one number. TextFromChild and RunProgram read the pipe to its end before they reap:
 * a child that says more than a pipe holds would otherwise block on its write while the parent
 * waits for it. ReapWithin is the wait with a time limit and gives the raw status, which ExitCode
 * can translate.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace frundak::e2e {
namespace {

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ExitCode(status);
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // 0 comes once the last write end is closed; an error also ends the reading, with the text
        // got so far.
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A pipe whose ends still open close with it.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        // Close-on-exec keeps both ends out of a program started later; the copies dup2 makes in
        // RunProgram do not carry the flag and stay open.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    }
    ~Pipe() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
};

}  // namespace

// A child ended by SIGKILL (9) gives 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + patience;
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::optional<int> ended;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = status;
            break;
        }
        const bool ours = done == 0;
        // Rounded up, so that the last part of a millisecond is still waited for and does not
        // count as 0. The check comes after waitpid, so even a patience of 0 looks once.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if ((done < 0 && errno != ECHILD && errno != EINTR) || left <= 0) break;
        // A process that is no child of ours yet (a grandchild, ours once its parent has gone, as we are
        // a subreaper) or one without a pidfd (an old kernel) is looked at again every few milliseconds.
        const bool onPidFd = ours && pidFd >= 0;
        pollfd entry{pidFd, POLLIN, 0};
        // With no entry to watch, poll is a plain sleep of at most 5 ms.
        poll(&entry, onPidFd ? 1 : 0, static_cast<int>(std::min<long long>(left, onPidFd ? 1000 : 5)));
    }
    if (pidFd >= 0) close(pidFd);
    return ended;
}

std::string TextFromChild(const std::function<std::string()>& piece) {
    Pipe report;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start a child process");
    if (pid == 0) {
        const std::string said = piece();
        (void)!write(report.ends[1], said.data(), said.size());
        _exit(0);
    }
    close(report.ends[1]);
    // Were the parent's own write end open, ReadToEnd would not see the end; -1 keeps ~Pipe from
    // closing the number again.
    report.ends[1] = -1;
    std::string said = ReadToEnd(report.ends[0]);
    Reap(pid);
    return said;
}

int ExitOfChild(const std::function<int()>& piece) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start a child process");
    if (pid == 0) _exit(piece());
    return Reap(pid);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    Pipe output;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    if (pid == 0) {
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(output.ends[1], STDOUT_FILENO);
        dup2(output.ends[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed.
        _exit(127);
    }
    close(output.ends[1]);
    output.ends[1] = -1;
    ProgramResult result;
    result.output = ReadToEnd(output.ends[0]);
    result.status = Reap(pid);
    return result;
}

}  // namespace frundak::e2e
