// The board's node table: slots 1..N, each free or running one call in a node process. Sans-I/O: the
// board passes in pids, addresses, wait statuses and the time, and gets back slots and log lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace frundak::console {

using BoardClock = std::chrono::steady_clock;

inline constexpr int kDefaultNodes = 4;
inline constexpr int kMostNodes = 1000;

struct NodeSlot {
    int node = 0;  // 1..N
    bool running = false;
    pid_t pid = -1;
    std::string address;  // the caller's address
    BoardClock::time_point started;
    std::string caller;     // the caller's name, once the node has told it
    bool stopping = false;  // the board has asked the node to end
    int report = -1;        // the board's end of the node's report pipe (the caller's name)
    bool ssh = false;       // the caller came over SSH
};

struct NodeTable {
    std::vector<NodeSlot> slots;
};

// What is left of a call once its node has been reaped: enough for the end-of-call line.
struct EndedCall {
    int node = 0;
    std::string caller;
    std::string address;
    BoardClock::duration length{};
    int status = 0;  // as waitpid gave it
    bool stopping = false;
};

NodeTable MakeNodeTable(int nodes);

// Takes the lowest free slot for a new call; returns its node number, or 0 when every node is busy.
int TakeSlot(NodeTable& table, pid_t pid, const std::string& address, BoardClock::time_point now);
// Takes the slot of that node for a new call; false when it is running or no slot of the table.
bool TakeSlotOf(NodeTable& table, int node, pid_t pid, const std::string& address,
                BoardClock::time_point now);
// The number of a free slot TakeSlot would take, or 0 when every node is busy.
int FreeSlotNumber(const NodeTable& table);
// Frees the slot of a reaped node; nothing when the pid is none of the table's.
std::optional<EndedCall> FreeSlot(NodeTable& table, pid_t pid, int status, BoardClock::time_point now);
int RunningCount(const NodeTable& table);
NodeSlot* FindSlot(NodeTable& table, int node);

// Why the call ended, from the node's wait status: "goodbye", "hang-up", "crash (SIGSEGV)" ...
std::string EndReason(int status, bool stopping);
// Whether the end is one the sysop should look into: a crash, or an exit code that names no reason.
bool EndedInFault(int status, bool stopping);
// "Node 2 ended: Ann from 127.0.0.1, 0:03:25, goodbye".
std::string EndOfCallLine(const EndedCall& call);

}  // namespace frundak::console
