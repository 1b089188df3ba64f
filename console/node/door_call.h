// What a door node knows of its one call when it starts: the line the board handed over and what the
// board's drop file says of the caller. The door's flow (Node::ServeDoor) asks no name and shows no
// menu: it runs the plug-in once for this caller and gives the line back to the board.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "codec/dos_screen.h"
#include "io/loop.h"
#include "node/caller_line.h"
#include "process/parent_process.h"

namespace frundak::console {

// Before the end of the caller's time, both screens are told this much is left.
inline constexpr std::chrono::seconds kDoorTimeWarning{120};

struct DoorCall {
    std::unique_ptr<CallerLine> line;
    std::string callerName;          // code page 437
    bool ansi = true;                // false: the plug-in refuses by itself
    std::optional<Charset> charset;  // empty: a telnet caller's terminal type decides, else code page 437
    bool page = false;               // the page dialogue; else the chat
    std::optional<std::chrono::seconds> timeLeft;  // empty: the board set no limit
    // Made to ask the board to hang up (Synchronet's hangup.now in the node folder); empty: the board
    // offers no way, and the sysop's hang-up only ends the door.
    std::string hangUpFile;
    io::Source* watch = nullptr;  // on the loop besides the door's clock (the page alert); may be null
    // The board that started the door, past any shell between: its end ends the call as a lost line
    // does. May be null or hold nothing.
    const BoardProcess* board = nullptr;
};

}  // namespace frundak::console
