#include "door/raw_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace frundak::console {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the handlers need; set while a terminal is raw. One caller per door process, so one slot.
struct termios savedMode;
volatile sig_atomic_t restoreFd = -1;

void OnCrash(int signal) {
    RestoreCallerTerminal();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void OnExit() { RestoreCallerTerminal(); }

void InstallRestorers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : kCrashSignals) std::signal(signal, &OnCrash);
    std::atexit(&OnExit);
}

// Raw as cfmakeraw has it, but with reads that wait for one byte.
struct termios RawMode(struct termios mode) {
    mode.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

}  // namespace

void RestoreCallerTerminal() {
    const int fd = restoreFd;
    if (fd < 0) return;
    restoreFd = -1;
    tcsetattr(fd, TCSANOW, &savedMode);  // async-signal-safe
}

RawTerminal::RawTerminal(int fd) {
    if (restoreFd >= 0 || !isatty(fd) || tcgetattr(fd, &savedMode) != 0) return;
    const struct termios mode = RawMode(savedMode);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) return;
    raw = true;
    restoreFd = fd;
    InstallRestorers();
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
    if (!raw) return;
    raw = false;
    RestoreCallerTerminal();
}

}  // namespace frundak::console
