// The sysop's terminal when the node runs on it (a local run): raw (terminal/raw_terminal.h, restored on
// every way out), the alternate screen, and rows 1..24 as the scrolling region so that row 25 stays the
// host's own.
#pragma once

#include <string_view>

#include "terminal/raw_terminal.h"

namespace frundak::console {

class LocalConsole {
public:
    // Takes the terminal on the two descriptors; a descriptor that is no terminal is used as it is.
    LocalConsole(int inputFd, int outputFd);
    ~LocalConsole();
    LocalConsole(const LocalConsole&) = delete;
    LocalConsole& operator=(const LocalConsole&) = delete;

    int InputFd() const { return inputFd; }
    int Rows() const;  // the terminal's height, 0 when it cannot tell
    // Writes all the bytes, in one write when the terminal takes them.
    void Write(std::string_view bytes);
    void Restore();  // also done by the destructor; safe to call twice

private:
    int inputFd;
    int outputFd;
    RawTerminal terminal;
};

}  // namespace frundak::console
