// A terminal in raw mode: no line editing, no echo, signals, flow control and special characters off
// (so CTRL-C, CTRL-S, CTRL-Z and the rest arrive as keys), reads that wait for one byte. Taken by the
// node's local console, the sysop console and a door on a board's pty; given back on every way out: the
// destructor, exit(), and the crash signals, which restore the terminal and then die of the signal as
// they would have. With `stopSignalsToo` SIGINT, SIGTERM, SIGHUP and SIGQUIT do the same (a program
// that handles them itself, such as a door, leaves them alone and calls RestoreRawTerminal).
//
// A program takes one terminal at a time. The screen bytes, when given, are written as the terminal is
// taken and as it is given back (they must outlive the terminal: string literals).
#pragma once

#include <string_view>

namespace frundak::console {

struct TerminalScreen {
    std::string_view take;  // e.g. the alternate screen
    std::string_view give;  // written when the terminal is given back (also from a signal handler)
};

class RawTerminal {
public:
    // A descriptor that is no terminal is left as it is (IsRaw is false then).
    RawTerminal(int inputFd, int outputFd, TerminalScreen screen = {}, bool stopSignalsToo = true);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool IsRaw() const { return raw; }
    void Restore();  // also done by the destructor; safe to call twice

private:
    bool raw = false;
};

// Async-signal-safe: gives the terminal its saved mode (and screen) back, if a RawTerminal holds one.
void RestoreRawTerminal();

// Writes all the bytes, waiting while the terminal is full; false once it is gone. For a program's
// first and last words only (the screen taken and given back), never inside a loop.
bool WriteAll(int fd, std::string_view bytes);

// A descriptor of its own for writing to what `fd` is (a terminal, a pipe) without waiting: the same
// device opened again, non-blocking, so that the terminal's own descriptor (shared with the shell
// that started the program) stays as it was. -1 when it cannot be opened again.
int OpenForWritesWithoutWaiting(int fd);

}  // namespace frundak::console
