// The node list of the sysop console: one record per running node, as its hello and state messages
// describe it, and the 80 x 25 screen that shows them. A paging node is highlighted with its reason
// below it; the last pages of the board (who, when, how each ended) follow the nodes. Every text from a node
// (the caller's name, address and reason) is shown through the code page 437 glyph table, so no byte of it
// can reach the terminal as a control.
//
// Sans-I/O: records in, the bytes that draw the screen out.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/chat_hours.h"
#include "codec/dos_screen.h"
#include "link/frames.h"
#include "link_socket/board_info.h"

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

// One of the last pages, as the list shows it.
struct RecentPage {
    std::string when;  // "05-01 21:14", the board's local time
    int node = 0;
    std::string caller;   // code page 437
    std::string outcome;  // "not answered"
    std::string reason;   // code page 437
    int64_t at = 0;       // when, in seconds since 1970
    bool operator==(const RecentPage&) const = default;
};

// The record after a hello that came at `now`.
void ApplyHello(NodeEntry& entry, const link::Hello& hello, ConsoleClock::time_point now);

// Whether the minute is within the chat hours and what the day's hours are, for the list's title:
// "now inside 18:00-23:00", "now outside 18:00-23:00", "no hours today"; empty for hours that are
// always.
std::string HoursNowText(const ChatHours& hours, WeekMinute now);

// "H:MM:SS".
std::string FormatOnline(std::chrono::seconds length);

// Code page 437 text as UTF-8 glyphs, cut to at most `columns` characters.
std::string ShowText(std::string_view cp437, std::size_t columns);

// What the list shows besides the nodes, and the window it is drawn in.
struct ListFrame {
    std::string_view banner;     // under the title: which board this is
    std::string_view status;     // at the title's right end: the sysop's availability
    std::string_view emptyText;  // when no node runs (default: "No node is running.")
    std::string_view warning;    // on the bottom row when no notice is (a window too small)
    // Under the nodes, one a row: the node numbers the board passes over ("Node 3 skipped: WHY").
    std::span<const link::SkippedNode> skipped;
    std::span<const RecentPage> pages;  // under the nodes, newest first
    int rows = 25;
    int columns = 80;
};

// The whole list screen from nothing: the banner under the title, the nodes in order of their numbers,
// the last pages, the keys, and on the bottom row the number being typed or else the notice. Nothing goes
// past the window: a small one shows fewer nodes and cut rows, never a wrapped one.
std::string RenderNodeList(const std::vector<NodeEntry>& nodes, ConsoleClock::time_point now,
                           std::string_view typed, std::string_view notice, const ListFrame& frame = {});

// The line a window smaller than the console wants gets: "This needs 80 x 25; the terminal is 80 x 24.",
// or empty when it is large enough.
std::string WindowTooSmall(int rows, int columns);

}  // namespace frundak::console::sysop
