// The board: one process that listens for callers and starts a node process per call, up to N at once.
// One thread, one ppoll loop over the listening socket, a signalfd (SIGCHLD, SIGTERM, SIGINT) and the
// sockets of callers being let go.
//
// Every waiting connection is accepted at once, so nobody sits unanswered in the listen queue: a caller
// who finds a free node gets one; one who finds every node in use waits a moment (a node whose caller
// has just hung up may still be on its way out) and then hears that every node is busy. Nodes are
// reaped before each caller is answered, so a slot that has really come free is always offered.
//
// A node is the program itself re-executed (or any program given, for tests) as
//     NAME <nodeCommand...> --node K --socket FD <passThrough...>
// with the caller's socket (in blocking mode) on descriptor FD, /dev/null as its input and output, its own
// session, and default signals. SIGTERM or SIGINT to the board sends SIGTERM to every node, waits for them
// (SIGKILL after stopPatience), and ends the board.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/node_table.h"

namespace frundak::console {

// The board's log levels are the host log's: 0 an error, 1 a note.
inline constexpr int kBoardLogError = 0;
inline constexpr int kBoardLogNote = 1;
using BoardLogSink = std::function<void(int level, std::string_view text)>;

inline constexpr int kListenBacklog = 256;
inline constexpr char kEveryNodeBusy[] =
    "\r\nEvery node is busy just now. Please call again in a few minutes.\r\n";
inline constexpr char kNodeDidNotStart[] = "\r\nThe node could not be started. Please call again later.\r\n";

// A caller on the SSH port gets the same node with the SSH arguments; one past N gets a node that
// only does the handshake and says every node is busy. SSH calls that have not yet logged in count
// per address: past kMostPreAuthPerAddress more are closed at once.
inline constexpr int kMostPreAuthPerAddress = 4;

struct BoardConfig {
    int listenFd = -1;     // a listening socket; the board makes it non-blocking and close-on-exec
    int sshListenFd = -1;  // the SSH callers' one, or -1
    std::vector<std::string> sshArguments = {"--transport", "ssh"};  // after passThrough
    std::vector<std::string> busyArguments = {"--busy"};             // after those: a busy node
    int nodes = kDefaultNodes;
    std::string dataFolder = ".";  // where board.lock is held
    std::string program = "/proc/self/exe";
    std::string programName = "frundak-host";         // the node's argv[0]
    std::vector<std::string> nodeCommand = {"node"};  // before --node K --socket FD
    std::vector<std::string> passThrough;             // after them: the options every node gets
    int nodeSocketFd = 3;                             // 3 or more
    std::chrono::milliseconds busyGrace{250};         // how long a caller past N waits for a node
    std::chrono::milliseconds stopPatience{5000};     // from SIGTERM to SIGKILL at the end
    BoardLogSink log;                                 // may be empty
    // Called once the board is up (its lock held, its signals watched), before the first caller is
    // taken; may be empty. A child it starts must unblock the signals it inherits blocked.
    std::function<void()> ready;
};

// Runs the board until SIGTERM or SIGINT and returns 0; returns 1 with *error set when it cannot start
// (another board holds the data folder, a bad configuration). The calling thread's signal mask is
// changed while it runs and restored after.
int RunBoard(const BoardConfig& config, std::string* error);

}  // namespace frundak::console
