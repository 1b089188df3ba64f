#include "sysop/raw_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace frundak::console::sysop {
namespace {

constexpr char kTakeScreen[] = "\x1b[?1049h\x1b[0m\x1b[2J\x1b[H";
constexpr char kGiveScreen[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the signal handler needs; set while the terminal is taken.
struct termios savedMode;
volatile sig_atomic_t restoreFd = -1;
volatile sig_atomic_t restoreOutputFd = -1;

void RestoreTerminal() {
    const int fd = restoreFd;
    if (fd < 0) return;
    restoreFd = -1;
    ssize_t written = write(restoreOutputFd, kGiveScreen, sizeof kGiveScreen - 1);  // async-signal-safe
    (void)written;
    tcsetattr(fd, TCSAFLUSH, &savedMode);
}

void OnFatalSignal(int signal) {
    RestoreTerminal();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void OnExit() { RestoreTerminal(); }

}  // namespace

RawTerminal::RawTerminal(int inputFd, int outputFd) {
    if (!isatty(inputFd) || tcgetattr(inputFd, &savedMode) != 0) return;
    struct termios mode = savedMode;
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(inputFd, TCSAFLUSH, &mode) != 0) return;
    raw = true;
    restoreOutputFd = outputFd;
    restoreFd = inputFd;
    static bool handlersInstalled = false;
    if (!handlersInstalled) {
        handlersInstalled = true;
        for (int signal : kFatalSignals) std::signal(signal, &OnFatalSignal);
        std::atexit(&OnExit);
    }
    WriteAll(outputFd, kTakeScreen);
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
    if (!raw) return;
    raw = false;
    RestoreTerminal();
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd wait = {fd, POLLOUT, 0};
            poll(&wait, 1, 1000);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace frundak::console::sysop
