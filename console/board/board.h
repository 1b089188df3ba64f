// The board: one process that listens for callers and starts a node process per call, up to N at once.
// One thread, one loop (io::Loop) with its sources: the listening sockets, the signal source (SIGCHLD,
// SIGTERM, SIGINT, SIGHUP), the web side, the sockets of callers waiting in line or being let go, and the
// report pipes of nodes that have not yet taken their call.
//
// Every waiting connection is accepted at once, so nobody sits unanswered in the listen queue: a caller
// who finds a free node gets one; one who finds every node in use waits a moment (a node whose caller
// has just hung up may still be on its way out) and then hears that every node is busy. Nodes are
// reaped before each caller is answered, so a slot that has really come free is always offered.
//
// A node is the program itself re-executed (or any program given, for tests) as
//     NAME <nodeCommand...> --node K --socket FD <passThrough...>
// with the caller's socket (in blocking mode) on descriptor FD, /dev/null as its input and output, its own
// session, and default signals. SIGTERM or SIGINT to the board sends SIGTERM to every node (each tells
// its caller the board is restarting), waits for them (SIGKILL after stopPatience), tells the callers
// it still holds the same, and ends the board.
//
// The board keeps its copy of a caller's connection until the node reports on its pipe that it took
// the call (a "took" line, before it says anything to the caller). A node that ends before that -- a
// plug-in that crashes as it loads, a node that cannot start its call -- leaves the caller to the
// board, which tells them the board is closed for a moment (in the protocol of their way in) and logs
// why. Before a node is started the plug-in file it is given is looked at, and checked again whenever
// it has changed: while it would fail every call, callers are told so at once.
//
// Callers past N wait in line, first come first served, and are told their place; one who hangs up
// while waiting leaves the line at once. A node number whose socket path (node<K>.sock) is held by
// something else -- a node left running by an earlier board, a file in the way -- is skipped for the
// next free one, so no caller is sent to a node that cannot start.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/node_table.h"
#include "link_socket/board_info.h"

namespace frundak::console {

class WebGate;

// The board's log levels are the host log's: 0 an error, 1 a note, 2 a warning.
inline constexpr int kBoardLogError = 0;
inline constexpr int kBoardLogNote = 1;
inline constexpr int kBoardLogWarning = 2;
using BoardLogSink = std::function<void(int level, std::string_view text)>;

inline constexpr int kListenBacklog = 256;
inline constexpr char kEveryNodeBusy[] =
    "\r\nEvery node is busy just now. Please call again in a few minutes.\r\n";
inline constexpr char kNodeDidNotStart[] = "\r\nThe node could not be started. Please call again later.\r\n";
// Told a caller whose node ended before it took the call, or while the plug-in fails every call.
inline constexpr char kBoardClosed[] = "\r\nThe board is closed for a moment. Please call again soon.\r\n";
// Told every caller the board still holds when it stops (a node tells its own caller the same).
inline constexpr char kBoardRestarting[] = "\r\nThe board is restarting; please call again in a minute.\r\n";
// Told a caller past N on arrival; %d is their place in the line of callers waiting for a node.
inline constexpr char kWaitingInLine[] =
    "\r\nAll nodes are busy; you are number %d in line. Please hold on.\r\n";

// A caller on the SSH port gets the same node with the SSH arguments; one past N gets a node that
// only does the handshake and says every node is busy. SSH calls that have not yet logged in count
// per address: past kMostPreAuthPerAddress more are closed at once.
inline constexpr int kMostPreAuthPerAddress = 4;

struct BoardConfig {
    int listenFd = -1;     // a listening socket; the board makes it non-blocking and close-on-exec
    int sshListenFd = -1;  // the SSH callers' one, or -1
    std::vector<std::string> sshArguments = {"--transport", "ssh"};     // after passThrough
    std::vector<std::string> busyArguments = {"--busy"};                // after those: a busy node
    std::vector<std::string> closedArguments = {"--busy", "--closed"};  // or one that says closed
    int nodes = kDefaultNodes;
    std::string dataFolder = ".";  // where board.lock is held
    int lockFd = -1;               // the board's lock, already taken by the caller; -1: RunBoard takes it
    // Where the nodes' sockets are (node<K>.sock). A node number whose path something else holds is
    // skipped (and logged), a socket nobody answers on is removed; empty: nothing is looked at.
    std::string runFolder;
    // What the board tells the consoles in the run folder's board.txt, rewritten with the skipped node
    // numbers as they change; an empty listen: the board leaves board.txt alone.
    link::BoardInfo boardInfo;
    std::string program = "/proc/self/exe";
    std::string programName = "frundak-host";         // the node's argv[0]
    std::vector<std::string> nodeCommand = {"node"};  // before --node K --socket FD
    std::vector<std::string> passThrough;             // after them: the options every node gets
    int nodeSocketFd = 3;                             // 3 or more
    std::chrono::milliseconds busyGrace{250};         // how long a caller past N waits for a node
    std::chrono::milliseconds stopPatience{5000};     // from SIGTERM to SIGKILL at the end
    // The reason the plug-in file would fail every call, or empty; asked about the file a node is
    // given (--plugin in passThrough) before a node is started, whenever the file has changed since it
    // was last asked (at the start it is taken as checked). Empty: nothing is checked.
    std::function<std::string(const std::string& pluginFile)> pluginFault;
    BoardLogSink log;  // may be empty
    // The web side (board/web_gate.h), when the board takes browser calls too: its calls get nodes
    // as telnet calls do, with `--web-call PROTOCOL --address ADDR` after the node's options.
    WebGate* web = nullptr;
    // Called once the board is up (its lock held, its signals watched), before the first caller is
    // taken; may be empty. A child it starts must unblock the signals it inherits blocked.
    std::function<void()> ready;
    // SIGHUP: with hangUpEnds (the board's terminal has gone) it ends the board as SIGTERM does;
    // otherwise (a service) reload is called, and the board goes on with the options every new node
    // gets that it answers (nothing: the old ones stay). reload may be empty.
    bool hangUpEnds = false;
    std::function<std::optional<std::vector<std::string>>()> reload;
};

// Runs the board until SIGTERM or SIGINT and returns 0; returns 1 with *error set when it cannot start
// (another board holds the data folder, a bad configuration). The calling thread's signal mask is
// changed while it runs and restored after.
int RunBoard(const BoardConfig& config, std::string* error);

}  // namespace frundak::console
