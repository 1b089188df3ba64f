// What differs between a call the node answers itself (a board's node, the caller on the node's own line)
// and a call a board hands its door (the board keeps the line): one flow (node/call_flow.cpp) reads the
// difference from here. Texts are in code page 437 with the host's control bytes (1..7 colour, 9 resets).
#pragma once

#include <string>

namespace frundak::console {

struct CallPolicy {
    const char* label;  // opens the log's lines of the call
    // Lock-outs go by name and address; a door's address is the board's, shared by its callers, so a door
    // locks out by name alone.
    bool addressCounts;
    // A refusal is written and held on the caller's screen before the line closes (the board draws its
    // menu over it as soon as the door ends); else it is the farewell of the hang-up.
    bool holdsRefusal;
    // The line goes back to the board: the sysop's hang-up and lock-out ask the board to hang up, through
    // hangUpFile (empty: the board offers no way).
    bool returnsLine;
    std::string hangUpFile;

    const char* lockedOut;             // a caller refused as they come
    const char* lockedOutNow;          // the sysop's lock-out, stored
    const char* closed;                // the lock-outs cannot be read: nobody is let in
    const char* closedNote;            // what the sysop alone is told then (may be empty)
    const char* closedLogTail;         // ends the log's line of that refusal
    const char* lockoutNotStored;      // the sysop is told a lock-out failed
    const char* lockoutFailed;         // the caller is told
    const char* lockoutFailedLogTail;  // ends the log's line of the failure
    // Said to the caller when the node is asked to stop (the board is stopping or restarting), after a
    // chat in progress has had its moment; empty: the line is dropped at once, as a door's is (its
    // board takes the caller back, or has lost them).
    const char* restarting;
    const char* restartNotice;  // both screens' status row, while a chat has its moment
};

CallPolicy BoardCallPolicy();
CallPolicy DoorCallPolicy(std::string hangUpFile);

}  // namespace frundak::console
