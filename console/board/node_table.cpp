#include "board/node_table.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "link_socket/node_exit.h"

namespace frundak::console {

namespace {

struct ExitReason {
    int code;
    const char* text;
};

constexpr ExitReason kExitReasons[] = {
    {kNodeExitGoodbye, "goodbye"}, {kNodeExitHangUp, "hang-up"},       {kNodeExitLostLine, "lost line"},
    {kNodeExitIdle, "idle"},       {kNodeExitLockedOut, "locked out"}, {kNodeExitStopped, "stopped"},
};

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string Length(BoardClock::duration length) {
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(length).count());
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

NodeSlot EmptySlot(int node) {
    NodeSlot slot;
    slot.node = node;
    return slot;
}

}  // namespace

NodeTable MakeNodeTable(int nodes) {
    NodeTable table;
    for (int node = 1; node <= nodes; ++node) table.slots.push_back(EmptySlot(node));
    return table;
}

int FreeSlotNumber(const NodeTable& table) {
    for (const NodeSlot& slot : table.slots) {
        if (!slot.running) return slot.node;
    }
    return 0;
}

bool TakeSlotOf(NodeTable& table, int node, pid_t pid, const std::string& address,
                BoardClock::time_point now) {
    NodeSlot* slot = FindSlot(table, node);
    if (slot == nullptr || slot->running) return false;
    *slot = EmptySlot(node);
    slot->running = true;
    slot->pid = pid;
    slot->address = address;
    slot->started = now;
    return true;
}

int TakeSlot(NodeTable& table, pid_t pid, const std::string& address, BoardClock::time_point now) {
    const int node = FreeSlotNumber(table);
    return node != 0 && TakeSlotOf(table, node, pid, address, now) ? node : 0;
}

std::optional<EndedCall> FreeSlot(NodeTable& table, pid_t pid, int status, BoardClock::time_point now) {
    for (NodeSlot& slot : table.slots) {
        if (!slot.running || slot.pid != pid) continue;
        EndedCall ended{slot.node, slot.caller, slot.address, now - slot.started, status, slot.stopping};
        slot = EmptySlot(slot.node);
        return ended;
    }
    return std::nullopt;
}

int RunningCount(const NodeTable& table) {
    int running = 0;
    for (const NodeSlot& slot : table.slots) running += slot.running ? 1 : 0;
    return running;
}

NodeSlot* FindSlot(NodeTable& table, int node) {
    for (NodeSlot& slot : table.slots) {
        if (slot.node == node) return &slot;
    }
    return nullptr;
}

std::string EndReason(int status, bool stopping) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // The board's own SIGTERM, or the SIGKILL after it, is no crash of the node.
        if (stopping && (signal == SIGTERM || signal == SIGKILL)) return "stopped by the board";
        return "crash (" + SignalName(signal) + ")";
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const ExitReason& reason : kExitReasons) {
        if (reason.code == code) return reason.text;
    }
    return "failed (exit code " + std::to_string(code) + ")";
}

bool EndedInFault(int status, bool stopping) {
    if (WIFSIGNALED(status))
        return !(stopping && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGKILL));
    for (const ExitReason& reason : kExitReasons) {
        if (WIFEXITED(status) && reason.code == WEXITSTATUS(status)) return false;
    }
    return true;
}

std::string EndOfCallLine(const EndedCall& call) {
    const std::string who = call.caller.empty() ? "a caller" : call.caller;
    return "Node " + std::to_string(call.node) + " ended: " + who + " from " + call.address + ", " +
           Length(call.length) + ", " + EndReason(call.status, call.stopping);
}

}  // namespace frundak::console
