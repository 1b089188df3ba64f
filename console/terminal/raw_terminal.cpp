#include "terminal/raw_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "io/loop.h"
#include "io/output_queue.h"

namespace frundak::console {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handlers need; set while a terminal is raw.
struct termios savedMode;
volatile sig_atomic_t restoreFd = -1;
volatile sig_atomic_t restoreOutputFd = -1;
const char* volatile giveBytes = nullptr;
volatile std::size_t giveSize = 0;

void OnFatalSignal(int signal) {
    RestoreRawTerminal();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void OnExit() { RestoreRawTerminal(); }

void InstallRestorers(bool stopSignalsToo) {
    static bool crashes = false;
    static bool stops = false;
    if (!crashes) {
        crashes = true;
        for (int signal : kCrashSignals) std::signal(signal, &OnFatalSignal);
        std::atexit(&OnExit);
    }
    if (stopSignalsToo && !stops) {
        stops = true;
        for (int signal : kStopSignals) std::signal(signal, &OnFatalSignal);
    }
}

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

void RestoreRawTerminal() {
    const int fd = restoreFd;
    if (fd < 0) return;
    restoreFd = -1;
    if (giveBytes != nullptr && restoreOutputFd >= 0) {
        const ssize_t written = write(restoreOutputFd, giveBytes, giveSize);  // async-signal-safe
        (void)written;
    }
    tcsetattr(fd, TCSADRAIN, &savedMode);  // what was typed stays for whoever reads next
}

RawTerminal::RawTerminal(int inputFd, int outputFd, TerminalScreen screen, bool stopSignalsToo) {
    if (restoreFd >= 0 || !isatty(inputFd) || tcgetattr(inputFd, &savedMode) != 0) return;
    const struct termios mode = RawMode(savedMode);
    if (tcsetattr(inputFd, TCSADRAIN, &mode) != 0) return;
    raw = true;
    restoreOutputFd = outputFd;
    giveBytes = screen.give.empty() ? nullptr : screen.give.data();
    giveSize = screen.give.size();
    restoreFd = inputFd;
    InstallRestorers(stopSignalsToo);
    if (!screen.take.empty() && outputFd >= 0) WriteAll(outputFd, screen.take);
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
    if (!raw) return;
    raw = false;
    RestoreRawTerminal();
}

bool WriteAll(int fd, std::string_view bytes) {
    while (io::WriteSome(fd, bytes)) {
        if (bytes.empty()) return true;
        io::WaitReady(fd, POLLOUT, std::chrono::seconds(1));  // the terminal is full: wait for room
    }
    return false;
}

}  // namespace frundak::console

namespace frundak::console {

int OpenForWritesWithoutWaiting(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace frundak::console
