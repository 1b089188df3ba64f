#include "node/local_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace frundak::console {
namespace {

// The alternate screen, the scrolling region of rows 1..24, light grey on black, a cleared screen.
constexpr char kTakeScreen[] = "\x1b[?1049h\x1b[1;24r\x1b[0;37;40m\x1b[2J\x1b[H";
// The whole screen scrolls again, the attributes and the cursor are back, the sysop's own screen too.
constexpr char kGiveScreen[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the signal handler needs; set while a console is taken.
struct termios savedMode;
volatile sig_atomic_t restoreFd = -1;
volatile sig_atomic_t restoreOutputFd = -1;

void RestoreTerminal() {
    const int fd = restoreFd;
    if (fd < 0) return;
    restoreFd = -1;
    const int out = restoreOutputFd;
    ssize_t written = write(out, kGiveScreen, sizeof kGiveScreen - 1);  // async-signal-safe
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

LocalConsole::LocalConsole(int input, int output) : inputFd(input), outputFd(output) {
    if (!isatty(inputFd) || tcgetattr(inputFd, &savedMode) != 0) return;
    struct termios mode = savedMode;
    mode.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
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
    Write(kTakeScreen);
}

LocalConsole::~LocalConsole() { Restore(); }

int LocalConsole::Rows() const {
    struct winsize size {};
    return ioctl(outputFd, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

void LocalConsole::Restore() {
    if (!raw) return;
    raw = false;
    RestoreTerminal();
}

void LocalConsole::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(outputFd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd wait = {outputFd, POLLOUT, 0};
            poll(&wait, 1, 1000);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal is gone; the node goes on for its caller
        }
    }
}

}  // namespace frundak::console
