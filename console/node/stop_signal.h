// SIGTERM, SIGHUP and SIGINT ask a node to stop: the board ends its nodes with SIGTERM, a board that
// hands a door its caller sends SIGHUP when the line drops, a sysop presses Ctrl-C. The node's loop
// takes the request in its turn (a board's node says goodbye first, see NodeChannels), so a message
// being written is saved as unfinished, the call's end is logged, and the node leaves cleanly.
//
// The signals are a source of the node's loop (io::SignalSource): blocked from CatchStopSignals on, so
// one that comes while the node is busy waits for the loop, and read from a descriptor the loop waits
// on, so it ends the next sleep at once; a request is never left unseen for a turn.
#pragma once

#include <chrono>

#include "io/loop.h"

namespace frundak::console {

// A board's node that is asked to stop in the middle of a chat gives it this long to end (both sides
// are told, and may say goodbye) before it tells its caller the board is restarting; anything else it
// ends at once. Short enough for a restart (the board waits some seconds more before it kills a node),
// long enough to read the notice and type a last line.
inline constexpr std::chrono::seconds kStopChatGrace{10};

// Blocks the signals and opens their source, once a process (before it starts a thread).
void CatchStopSignals();
// The source that takes them on the node's loop; null until they are caught.
io::Source* StopSignals();
// True once one of the signals came (also while it waits for the loop to take it).
bool StopRequested();
// True once the loop has taken one: what a turn asks, without a system call.
bool StopTaken();
// The signal that asked, for the log; 0 when none did.
int StopSignal();

}  // namespace frundak::console
