/*
 * Runs the board driver as a child process with its standard output on a pipe, and plays callers
 * on loopback connections that send whole lines. Both sides gather what they read in a growing
 * buffer, and the waits search all of it, so text that came before a wait began still counts. Once
 * the child has been reaped its status is kept, and the destructor then leaves its pid alone.
 * Separate figures for descriptors, children and memory are read from /proc.
 */
#include "board_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

#include "loopback.h"
#include "waits.h"

namespace frundak::board_test {

namespace {

// Readable once the process has ended (Linux 5.3); called directly, as not every C library wraps it.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left becomes 1 and poll does not spin on a zero wait just before the
// deadline. A deadline in the past gives 0, since poll takes a negative timeout as endless.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

BoardProcess::BoardProcess(const BoardSetup& setup) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends from leaking into the child; the copy that dup2 makes as
    // its standard output does not carry the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args{FRUNDAK_BOARD_DRIVER,
                                  setup.data,
                                  std::to_string(setup.nodes),
                                  setup.nodeProgram.empty() ? FRUNDAK_SCRIPTED_NODE : setup.nodeProgram,
                                  std::to_string(setup.stopPatience.count()),
                                  std::to_string(setup.waitingGrace.count()),
                                  setup.runFolder.empty() ? "-" : setup.runFolder};
    args.insert(args.end(), setup.passThrough.begin(), setup.passThrough.end());
    // These pointers lead into the strings of args, which must not change or grow until the spawn
    // is done.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to go, or the pipe would never report its end after the board
    // exits.
    close(pipeFds[1]);
    out = pipeFds[0];
    if (result != 0) throw std::runtime_error("cannot start the board driver");
    pidFd = OpenPidFd(pid);
}

// SIGTERM comes first so the board can stop in order, and SIGKILL only after five seconds. The
// last waitpid leaves no zombie behind.
BoardProcess::~BoardProcess() {
    if (!status) {
        Signal(SIGTERM);
        if (!WaitExit(5s)) {
            Signal(SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    close(out);
    if (pidFd >= 0) close(pidFd);
}

// False means either that the deadline passed or that the output ended.
bool BoardProcess::ReadUntil(Clock::time_point deadline) {
    return e2e::ReadArrival(out, std::chrono::milliseconds(MillisecondsUntil(deadline)), output) ==
           e2e::Arrival::Bytes;
}

void BoardProcess::ReadAvailable() {
    while (ReadUntil(Clock::now())) {
    }
}

int BoardProcess::Port() {
    if (!WaitForOutput("port ")) return 0;
    const std::size_t at = output.find("port ");
    return std::atoi(output.c_str() + at + 5);
}

bool BoardProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    while (output.find(text) == std::string::npos) {
        if (!ReadUntil(deadline)) return output.find(text) != std::string::npos;
    }
    return true;
}

// Gives the raw wait status, so on Linux an exit with code 2 reads as 512 and needs WEXITSTATUS.
// Empty means the child was still running when patience ran out; a later call may try again.
std::optional<int> BoardProcess::WaitExit(std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    while (!status) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = raw;
            break;
        }
        // The board's output is read as it comes while the pidfd tells when it has ended.
        pollfd polled[2] = {{outEnded ? -1 : out, POLLIN, 0}, {pidFd, POLLIN, 0}};
        if (poll(polled, 2, MillisecondsUntil(deadline)) <= 0) break;
        // Something was reported but no bytes came, so the pipe has ended. It is then passed to
        // poll as -1, which poll ignores; otherwise the hang-up would wake it at once every time.
        if (polled[0].revents != 0 && !ReadUntil(Clock::now())) outEnded = true;
    }
    // The last lines may still sit in the pipe after the exit, so they are drained before
    // returning.
    while (status && ReadUntil(Clock::now())) {
    }
    return status;
}

void BoardProcess::Signal(int signal) const { kill(pid, signal); }

LineCaller::LineCaller(int port) { fd = e2e::ConnectToLoopback(port); }

LineCaller::~LineCaller() { HangUp(); }

// MSG_NOSIGNAL turns a write to a connection the board has closed into an error instead of a
// SIGPIPE that would end the test program.
void LineCaller::Send(std::string_view line) {
    const std::string text = std::string(line) + "\r\n";
    (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

bool LineCaller::ReadOnce(int waitMs) {
    if (fd < 0 || closed) return false;
    const e2e::Arrival arrival = e2e::ReadArrival(fd, std::chrono::milliseconds(waitMs), received);
    closed = arrival == e2e::Arrival::Ended;
    return arrival == e2e::Arrival::Bytes;
}

// A wait that brings nothing is no reason to stop while the connection is open; the callback
// returns false only once it is closed.
bool LineCaller::ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done) {
    return e2e::ReadUntil(patience, done, [this](std::chrono::milliseconds wait) {
        return ReadOnce(static_cast<int>(wait.count())) || !closed;
    });
}

bool LineCaller::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return received.find(text) != std::string::npos; });
}

bool LineCaller::WaitClosed(std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return closed; });
}

// Resetting fd makes a second call, such as the destructor's, do nothing.
void LineCaller::HangUp() {
    if (fd >= 0) close(fd);
    fd = -1;
}

ProcessFigures MeasureProcess(pid_t pid) {
    ProcessFigures figures;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    // With an error code, a process that has already gone leaves the count at 0 instead of
    // throwing.
    for (auto it = std::filesystem::directory_iterator(proc / "fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++figures.descriptors;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no such file, and a process may end during
        // the scan; both are passed over.
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read past its closing parenthesis.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        // For "41 (a b) S 40 ..." this reads state S and parent 40. Only direct children count,
        // and zombies among them too, as the state is not looked at.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
            ++figures.children;
        }
    }
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) figures.rssKb = std::atol(line.c_str() + 6);
    }
    return figures;
}

}  // namespace frundak::board_test
