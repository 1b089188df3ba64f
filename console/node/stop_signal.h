// SIGTERM, SIGHUP and SIGINT ask a node to stop: the board ends its nodes with SIGTERM, a board that
// hands a door its caller sends SIGHUP when the line drops, a sysop presses Ctrl-C. The node's poll loop
// takes the request after its wait (a board's node says goodbye first, see NodeChannels), so a message
// being written is saved as unfinished, the call's end is logged, and the node leaves cleanly.
//
// The signals are blocked except while the loop sleeps (io::TakeSignalsOnlyInWaits): one that comes
// while the node is busy waits for the next sleep, which it then ends at once, so a request is never
// left unseen for a turn.
#pragma once

#include <chrono>

namespace frundak::console {

// A board's node that is asked to stop in the middle of a chat gives it this long to end (both sides
// are told, and may say goodbye) before it tells its caller the board is restarting; anything else it
// ends at once. Short enough for a restart (the board waits some seconds more before it kills a node),
// long enough to read the notice and type a last line.
inline constexpr std::chrono::seconds kStopChatGrace{10};

// Installs the handlers (without SA_RESTART) and lets the signals in only while the loop sleeps.
void CatchStopSignals();
// True once one of the signals came (also while it waits for the next sleep to be taken).
bool StopRequested();
// The signal that asked, for the log; 0 when none did.
int StopSignal();

}  // namespace frundak::console
