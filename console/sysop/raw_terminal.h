// The sysop console's terminal: raw mode with signals, flow control and special characters off (so
// CTRL-C, CTRL-S, CTRL-Z and the rest reach a node as keys) and the alternate screen. Restored on every
// way out: the destructor, exit, and the fatal signals, which restore the terminal and then die of the
// signal as they would have.
#pragma once

#include <string_view>

namespace frundak::console::sysop {

class RawTerminal {
public:
    // A descriptor that is no terminal is used as it is.
    RawTerminal(int inputFd, int outputFd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool IsTerminal() const { return raw; }
    void Restore();  // also done by the destructor; safe to call twice

private:
    bool raw = false;
};

// Writes all the bytes; false once the terminal is gone.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace frundak::console::sysop
