// The caller's terminal when a board hands the door a pty: boards leave it cooked (line editing, echo,
// CR turned into LF, CTRL-C a signal), so the door sets raw mode at start and gives the board its
// mode back on every way out: the destructor, exit(), and the crash signals (which restore the mode and
// then die of the signal as they would have). The door's own carrier-loss handling (SIGHUP, SIGTERM)
// ends through the destructor or exit(), or calls RestoreCallerTerminal from its handler.
//
// Unlike the sysop's console, nothing is written to the caller's screen here: the board keeps its
// screen, and the plug-in draws its own.
#pragma once

namespace frundak::console {

class RawTerminal {
public:
    // Takes the terminal on fd; a descriptor that is no terminal is left as it is.
    explicit RawTerminal(int fd);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool IsRaw() const { return raw; }
    void Restore();  // also done by the destructor; safe to call twice

private:
    bool raw = false;
};

// Async-signal-safe: gives the terminal its saved mode back, if a RawTerminal holds one.
void RestoreCallerTerminal();

}  // namespace frundak::console
