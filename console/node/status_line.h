// The host's status line on row 25 of the sysop's screen: who is on, for how long, and what the node is
// doing. The plug-in hides it for the chat and shows it again (menu function 20, "OFF /Q" and "ON /Q").
// It is drawn with the cursor and attributes saved and restored, so the screen above never notices.
#pragma once

#include <chrono>
#include <string>

#include "link/node_state.h"

namespace frundak::console {

using StatusClock = std::chrono::steady_clock;

struct StatusInfo {
    std::string callerName;  // code page 437; empty while nobody is logged in
    link::NodeState state = link::NodeState::Waiting;
    StatusClock::time_point online;  // when the call began
    bool hasCaller = false;
};

// "H:MM:SS".
std::string FormatDuration(std::chrono::seconds length);

// The line's 80 characters in code page 437.
std::string StatusLineText(const StatusInfo& info, StatusClock::time_point now);

class StatusLine {
public:
    void SetVisible(bool on) { visible = on; }
    // A terminal without a row 25 never gets the line (its row 24 would be written instead).
    void Disable() { enabled = false; }
    bool Visible() const { return visible; }
    void SetInfo(StatusInfo value) { info = std::move(value); }
    const StatusInfo& Info() const { return info; }
    void SetState(link::NodeState state) { info.state = state; }

    // What the sysop's terminal needs now: the line when it is shown and its text changed or the screen
    // was cleared, its erasure once after it was hidden, else nothing. UTF-8 with ANSI sequences.
    std::string Refresh(StatusClock::time_point now, bool screenCleared);

private:
    StatusInfo info;
    bool visible = true;
    bool enabled = true;
    bool drawn = false;
    std::string lastText;
};

}  // namespace frundak::console
