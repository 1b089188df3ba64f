// SIGTERM, SIGHUP and SIGINT ask a node to stop: the board ends its nodes with SIGTERM, a board that
// hands a door its caller sends SIGHUP when the line drops, a sysop presses Ctrl-C. The node's poll loop
// takes the request as a lost line, so a message being written is saved as unfinished, the call's end is
// logged, and the node leaves cleanly within its next turn (a tenth of a second at most).
#pragma once

namespace frundak::console {

// Installs the handlers (without SA_RESTART, so a wait in the poll loop ends at once).
void CatchStopSignals();
// True once one of the signals came.
bool StopRequested();
// The signal that asked, for the log; 0 when none did.
int StopSignal();

}  // namespace frundak::console
