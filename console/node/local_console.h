// The sysop's terminal when the node runs on it (a local run): raw (terminal/raw_terminal.h, restored on
// every way out), the alternate screen, and rows 1..24 as the scrolling region so that row 25 stays the
// host's own. What the terminal does not take at once waits in a queue for the node's loop, which
// writes it as the terminal has room; only past a large bound does a write wait for the terminal (it
// is the sysop's only screen, and nobody else is on a local run).
#pragma once

#include <string_view>

#include "io/output_queue.h"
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
    int OutputFd() const { return outputFd; }
    int Rows() const;  // the terminal's height, 0 when it cannot tell
    // Writes what the terminal takes now, in one write when it takes them all, and queues the rest.
    void Write(std::string_view bytes);
    const io::OutputQueue& Queued() const { return queued; }
    void SendQueued();  // when the loop found room
    void Restore();     // what waits is written first; also done by the destructor; safe to call twice

private:
    int inputFd;
    int outputFd;
    RawTerminal terminal;
    int ownWrites = -1;  // the terminal opened again for writes without waiting
    io::OutputQueue queued;
    bool gone = false;  // the terminal failed: it takes nothing more
};

}  // namespace frundak::console
