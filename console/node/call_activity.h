// What a node is doing during a call, as its own typed state: the status line shows its text, and the
// sysop link tells the node lists the link's coarser NodeState for it. The texts are a table beside the
// enum (call_activity.cpp), so nothing is ever parsed back from a text.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/frames.h"

namespace frundak::console {

enum class CallActivity : uint8_t {
    Waiting = 0,     // for a caller
    LoggingIn,       // the caller is asked for a name
    Menu,            // the node's menu
    PagingTheSysop,  // the page dialogue runs (the link says "paging" once the tune rings)
    Chat,
    WritingMessage,  // the message writer
    ReceivingFile,   // file send
    ReadingFile,     // text show
    HostFunction,    // any other menu function
};

// The status line's words: "waiting for a caller", "at the menu", "in the chat" ...
std::string_view ActivityText(CallActivity activity);

// What the node lists are told. The page dialogue counts as the menu until its tune rings (paging);
// the host's functions run inside the chat.
link::NodeState LinkStateOf(CallActivity activity, bool paging);

}  // namespace frundak::console
