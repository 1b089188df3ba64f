// The sysop's terminal: raw mode with signals, flow control and special characters off (so CTRL-C,
// CTRL-S, CTRL-Z and the rest reach the plug-in as keys), the alternate screen, and rows 1..24 as the
// scrolling region so that row 25 stays the host's own. Restored on every way out: the destructor, exit,
// and the fatal signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crashes), which restore the terminal
// and then die of the signal as they would have.
#pragma once

#include <string_view>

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
    bool raw = false;
};

}  // namespace frundak::console
