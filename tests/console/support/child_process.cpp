#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace frundak::e2e {
namespace {

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ExitCodeOf(status);
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A pipe whose ends still open close with it.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() {
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    }
    ~Pipe() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
};

}  // namespace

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
