#include "wwiv_chain.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/ttydefaults.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "child_process.h"

namespace frundak::e2e {
namespace {

// The default control characters in the order of the BSD header WWIV copies them from, copied as it
// does over Linux's own order (so VINTR is CEOF, and so on); the door sets its own once it runs.
constexpr cc_t kBsdOrderChars[] = {
    CEOF,  CEOL,   CEOL,   CERASE, CWERASE, CKILL,    CREPRINT, _POSIX_VDISABLE, CINTR,   CQUIT,
    CSUSP, CDSUSP, CSTART, CSTOP,  CLNEXT,  CDISCARD, CMIN,     CTIME,           CSTATUS, _POSIX_VDISABLE};

// The non-binary pump of one turn: a byte from the caller to the pty, a byte from the pty to the
// caller. -1 when the caller hung up.
int PumpNonBinary(int sock, int pty, fd_set& ready) {
    if (FD_ISSET(sock, &ready)) {
        char input{};
        if (read(sock, &input, 1) == 0) return -1;
        if (static_cast<unsigned char>(input) == 0xff) {  // IAC: it and the two bytes after it go
            if (read(sock, &input, 1) == 0) return -1;
            if (read(sock, &input, 1) == 0) return -1;
            return 0;
        }
        if (input == 3) return 0;  // CTRL-C
        (void)!write(pty, &input, 1);
    }
    if (FD_ISSET(pty, &ready)) {
        char output{};
        if (read(pty, &output, 1) <= 0) return 0;
        if (output == '\n') {
            (void)!write(sock, "\r\n", 2);
        } else {
            (void)!write(sock, &output, 1);
        }
    }
    return 0;
}

// What the pty still holds once the door has ended, LF still made CR LF.
void DrainToCaller(int sock, int pty) {
    char buffer[1024];
    fcntl(pty, F_SETFL, fcntl(pty, F_GETFL) | O_NONBLOCK);
    for (;;) {
        const ssize_t got = read(pty, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                (void)!write(sock, "\r\n", 2);
            } else {
                (void)!write(sock, &buffer[i], 1);
            }
        }
    }
}

[[noreturn]] void RunBoard(const std::string& command, int sock) {
    termios tio{};
    tio.c_iflag = TTYDEF_IFLAG;
    tio.c_oflag = TTYDEF_OFLAG;
    tio.c_lflag = TTYDEF_LFLAG;
    tio.c_cflag = TTYDEF_CFLAG;
    std::memcpy(tio.c_cc, kBsdOrderChars, std::min(sizeof tio.c_cc, sizeof kBsdOrderChars));
    cfsetspeed(&tio, TTYDEF_SPEED);
    winsize size{25, 80, 0, 0};
    int pty = -1;
    const pid_t door = forkpty(&pty, nullptr, &tio, &size);
    if (door < 0) _exit(125);
    if (door == 0) {
        for (const char* name : {"SBBSNODE", "SBBSCTRL", "BBSDEV_DRP"}) unsetenv(name);
        const char* argv[] = {"/bin/bash", "-c", command.c_str(), nullptr};
        execv("/bin/bash", const_cast<char* const*>(argv));
        _exit(127);
    }
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(pty, &ready);
        FD_SET(sock, &ready);
        timeval turn{1, 0};
        if (select(std::max(sock, pty) + 1, &ready, nullptr, nullptr, &turn) < 0) break;
        if (PumpNonBinary(sock, pty, ready) == -1) break;  // the caller hung up
        int status = 0;
        if (waitpid(door, &status, WNOHANG) == door) {
            DrainToCaller(sock, pty);
            _exit(ExitCode(status));
        }
    }
    close(pty);  // the door's terminal hangs up
    int status = 0;
    while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(ExitCode(status));
}

}  // namespace

std::string ShellCommand(const std::vector<std::string>& words) {
    std::string command;
    for (const std::string& word : words) {
        if (!command.empty()) command += ' ';
        command += '\'';
        for (char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += '\'';
    }
    return command;
}

WwivChain::WwivChain(const std::vector<std::string>& args, int callerSocket) {
    std::vector<std::string> words = {HostProgram()};
    words.insert(words.end(), args.begin(), args.end());
    const std::string command = ShellCommand(words);
    pid = fork();
    if (pid < 0) throw std::runtime_error("no fork for the board");
    if (pid == 0) {
        setsid();  // its own session: the test's signals and terminal are not its
        // The board holds the caller's connection and nothing else of the test's (the caller's own end
        // above all, or the caller's hang-up would never reach it).
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != callerSocket) close(fd);
        RunBoard(command, callerSocket);
    }
}

WwivChain::~WwivChain() {
    if (pid > 0 && !code) {
        kill(pid, SIGKILL);  // its pty closes: the door hears the hang-up and ends by itself
        waitpid(pid, nullptr, 0);
    }
}

std::optional<int> WwivChain::WaitExit(std::chrono::milliseconds patience) {
    if (!code) {
        if (const std::optional<int> status = ReapWithin(pid, patience)) code = ExitCode(*status);
    }
    return code;
}

}  // namespace frundak::e2e
