#include "ssh_caller.h"

#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <stdexcept>

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kCursorRequest = "\x1b[6n";

}  // namespace

SshCaller::SshCaller(int port, SshCallerOptions options)
    : screen(!options.utf8, options.rows, options.columns) {
    struct winsize size = {static_cast<unsigned short>(options.rows),
                           static_cast<unsigned short>(options.columns), 0, 0};
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    const char* batch = options.batch ? "BatchMode=yes" : "BatchMode=no";
    std::vector<std::string> args = {
        "ssh", "-tt",       "-p", std::to_string(port),       "-l", options.user,
        "-F",  "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
        "-o",  batch,       "-o", "LogLevel=QUIET",           "-o", "ConnectTimeout=10"};
    args.insert(args.end(), options.extra.begin(), options.extra.end());
    args.emplace_back("127.0.0.1");
    pid = fork();
    if (pid == 0) {
        close(master);
        login_tty(slave);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        setenv("TERM", options.terminalType.c_str(), 1);
        execvp("ssh", argv.data());
        _exit(127);
    }
    close(slave);
}

SshCaller::~SshCaller() {
    HangUp();
    if (master >= 0) close(master);
}

void SshCaller::HangUp(int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
    closed = true;
}

// The pty's new size reaches ssh as SIGWINCH, and ssh tells the board.
void SshCaller::Resize(int rows, int columns) {
    screen.Resize(rows, columns);
    const struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0,
                                 0};
    if (master >= 0) ioctl(master, TIOCSWINSZ, &size);
}

void SshCaller::Type(std::string_view bytes) {
    if (master < 0 || closed) return;
    (void)!write(master, bytes.data(), bytes.size());
}

// A terminal answers where its cursor is.
void SshCaller::OnData(std::string_view bytes) {
    received.append(bytes);
    screen.Feed(bytes);
    tail += bytes;
    std::size_t at;
    while ((at = tail.find(kCursorRequest)) != std::string::npos) {
        tail.erase(0, at + kCursorRequest.size());
        const Cell cursor = screen.Cursor();
        Type("\x1b[" + std::to_string(cursor.row) + ";" + std::to_string(cursor.column) + "R");
    }
    if (tail.size() > kCursorRequest.size()) tail.erase(0, tail.size() - kCursorRequest.size());
}

bool SshCaller::ReadOnce(std::chrono::milliseconds wait) {
    if (master < 0) return false;
    std::string got;
    const Arrival arrival = ReadArrival(master, wait, got);
    if (arrival == Arrival::Ended) {
        // The client is gone: its end of the pty closed.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        if (pid <= 0) closed = true;
        return false;
    }
    if (!got.empty()) OnData(got);
    return arrival == Arrival::Bytes;
}

bool SshCaller::ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done) {
    return ReadUntil(patience, done,
                     [this](std::chrono::milliseconds wait) { return ReadOnce(wait) || !closed; });
}

bool SshCaller::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Contains(text); });
}

bool SshCaller::WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Row(row).find(text) != std::string::npos; });
}

bool SshCaller::WaitClosed(std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return closed; });
}

void SshCaller::Drain(std::chrono::milliseconds quiet) {
    while (ReadOnce(quiet)) {
    }
}

}  // namespace frundak::e2e
