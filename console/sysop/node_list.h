// The node list of the sysop console: one record per running node, as its hello and state messages
// describe it, and the 80 x 25 screen that shows them. A paging node is highlighted with its reason
// below it. Every text from a node (the caller's name, address and reason) is shown through the code
// page 437 glyph table, so no byte of it can reach the terminal as a control.
//
// Sans-I/O: records in, the bytes that draw the screen out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "link/frames.h"

namespace frundak::console::sysop {

using ConsoleClock = std::chrono::steady_clock;

struct NodeEntry {
    int node = 0;
    bool greeted = false;  // its hello has come
    std::string callerName;
    std::string callerAddress;
    Charset callerCharset = Charset::Cp437;
    link::NodeState state = link::NodeState::Waiting;
    std::string reason;
    ConsoleClock::time_point online{};
    bool hasCaller = false;
};

// The record after a hello that came at `now`.
void ApplyHello(NodeEntry& entry, const link::Hello& hello, ConsoleClock::time_point now);

// "H:MM:SS".
std::string FormatOnline(std::chrono::seconds length);

// Code page 437 text as UTF-8 glyphs, cut to at most `columns` characters.
std::string ShowText(std::string_view cp437, std::size_t columns);

// The whole list screen from nothing: the banner under the title, the nodes in order of their numbers,
// the keys, and on the bottom row the number being typed or else the notice.
std::string RenderNodeList(const std::vector<NodeEntry>& nodes, ConsoleClock::time_point now,
                           std::string_view typed, std::string_view notice, std::string_view banner = {});

}  // namespace frundak::console::sysop
