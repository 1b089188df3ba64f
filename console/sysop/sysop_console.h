// The sysop console client: connects to every node<N>.sock in the run folder (only to a node of this
// user or root), keeps the connections as nodes come and go (the folder is watched, and looked at again
// every second for sockets that did not answer yet), and runs the console's state machine between the
// terminal and the nodes.
//
// SysopConsole is one source of a loop (io/loop.h: the terminal, its window's changes and the stop
// signals, the run folder's watch, the node links, the rescan and the core's deadlines), so a program that
// has a loop of its own can run it too; RunSysopConsole is the loop for the `sysop` command. What the
// terminal does not take at once waits in a queue for room; while it is full, the nodes are read no further,
// so a terminal that stops taking holds the nodes back (each drops a console that far behind) instead of the
// memory growing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/loop.h"
#include "io/output_queue.h"
#include "io/signal_source.h"
#include "sysop/console_core.h"

namespace frundak::console::sysop {

struct SysopOptions {
    std::string runFolder;
    int node = 0;        // attach to this node at once (0: start at the list)
    bool follow = true;  // attach to a node that pages (--no-follow: the list only rings)
    int inputFd = 0;
    int outputFd = 1;
    // The console of a board on its own terminal: it attaches to a node as its caller comes, so that one
    // caller shows as on a single node, and the list says where callers connect (the banner).
    bool followCalls = false;
    std::string banner;
    std::string startNotice;  // shown on the list's bottom row from the start until the sysop acts
    // Where the last pages are read when the board's board.txt does not say (a door's nodes): the data
    // folder; empty: none are shown.
    std::string dataFolder;
    // The chat hours the title tells when the board's board.txt does not say (--hours of the console).
    std::map<std::string, std::string> hours;
    // Where the console's screen goes instead of outputFd (the sysop's page: a WebSocket), and whether
    // it is given the terminal's bytes by Input rather than from inputFd.
    std::function<void(std::string_view)> write;
};

// The node number of a socket's file name "node<N>.sock", or 0 for any other name.
int NodeOfSocketName(std::string_view name);

class SysopConsole : public io::Source {
public:
    explicit SysopConsole(SysopOptions options);
    ~SysopConsole() override;

    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;
    bool Done() const { return done || core.Quit(); }
    int StoppedBy() const { return stoppedBy; }  // the stop signal that ended it; 0: none
    // The terminal's bytes not written yet.
    const io::OutputQueue& TerminalQueue() const { return terminal; }
    // The terminal's bytes from elsewhere than inputFd (the sysop's page's keys).
    void Input(std::string_view bytes, ConsoleClock::time_point now);
    const ConsoleCore& Core() const { return core; }

private:
    struct NodeLink;

    void Scan(ConsoleClock::time_point now);
    void ReadWindow(ConsoleClock::time_point now);
    void ReadBoard(ConsoleClock::time_point now);
    void ReadPages(const std::optional<link::BoardInfo>& board, ConsoleClock::time_point now);
    void ShowHours(const std::optional<link::BoardInfo>& board, ConsoleClock::time_point now);
    void Connect(int node, ConsoleClock::time_point now);
    void ReadTerminal(ConsoleClock::time_point now);
    void ReadNode(int node, NodeLink& link, ConsoleClock::time_point now);
    void SendOut(NodeLink& link);
    void Flush(ConsoleClock::time_point now);
    void SweepGone(ConsoleClock::time_point now);  // the links that failed, closed and told to the core
    void WriteTerminal();

    SysopOptions options;
    ConsoleCore core;
    int watchFd = -1;
    bool resized = false;
    int stoppedBy = 0;
    io::SignalSource signals;  // SIGWINCH and the stop signals, a slot of the console's own
    io::OutputQueue terminal;
    std::map<int, std::unique_ptr<NodeLink>> links;
    std::vector<std::string> refused;  // sockets of another user, told once
    std::string boardFault;            // what board.txt said turns callers away, as last shown
    std::string boardNotice;           // board.txt's word for the sysop, as last shown
    ConsoleClock::time_point nextScan{};
    std::string pagesSeen;  // the pages files as they were when last read
    bool done = false;
};

// Runs the console on the terminal until the sysop quits, the terminal goes or a stop signal comes; the
// exit status: 0 for the sysop's quit or a terminal gone, 1 when the loop failed, 128 + the signal's
// number for SIGTERM, SIGINT or SIGHUP (as a shell tells a program a signal ended), the terminal given
// back in every case.
int RunSysopConsole(const SysopOptions& options);

}  // namespace frundak::console::sysop
