// What a node is doing, as one typed state: the node's status line shows its words, and the node lists
// of the sysop consoles show the words of the state the node tells them (ListedState). Both read one
// table beside the enum (node_state.cpp), so nothing is ever parsed back from a text.
//
// The first six values travel on the link (a state frame's byte, link/frames.h) and keep their numbers;
// the others are the node's own finer states, which a node lists as the coarser state they count as.
#pragma once

#include <cstdint>
#include <string_view>

namespace frundak::console::link {

enum class NodeState : uint8_t {
    Waiting = 0,  // for a caller
    LoggingIn,    // the caller is asked for a name
    Menu,         // the node's menu
    Paging,       // the page tune rings, with the caller's reason
    Chat,
    Message,  // the caller writes a message to the sysop (the message writer)
    // The node's own, listed as another state:
    PagingTheSysop,  // the page dialogue runs: listed as the menu until the tune rings
    ReceivingFile,   // file send: listed as the chat it runs in, as are the two below
    ReadingFile,     // text show
    HostFunction,    // any other menu function
};

// "waiting", "logging in", "at the menu", "paging", "in chat", "writing a message", "paging the sysop",
// "receiving a file", "reading a file", "in a host function"; "unknown" for a value this side does not
// know (a state frame from a newer node).
std::string_view StateName(NodeState state);

// What the node lists are told: the page tune ringing (`paging`) wins over anything the node does.
NodeState ListedState(NodeState state, bool paging);

}  // namespace frundak::console::link
