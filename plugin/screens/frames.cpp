// The four frame lines of the chat screen and the pane titles. A frame line fills columns 1..79 and
// never column 80, so printing one never makes the terminal wrap. A title is revealed by an empty bracket
// pair that widens one column a step, alternately right and left, and the name then fades in from dark
// grey to white; the finished title is centred with "[" at column 40 - L/2 for a name of L characters.
#include "screens/frames.h"

#include <cstdint>
#include <cstring>

#include "host/host.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr int16_t kSysopTitleRow = 2;
constexpr int16_t kSysopBottomRow = 12;
constexpr int16_t kCallerTitleRow = 14;
constexpr int16_t kCallerBottomRow = 24;

constexpr int16_t kBracketColour = 8;
constexpr int16_t kInteriorColour = 7;
constexpr int16_t kTitleCentre = 40;
constexpr int16_t kTitleFades[] = {8, 7, 15};

// The caller's name field of the user record, without its NUL.
constexpr int kCallerNameMax = HOST_USER_NAME_SIZE - 1;

// Row 14.
constexpr char kCallerTopLine[] =
    "\x1b[34m\xda\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xbf";

// Row 24.
constexpr char kCallerBottomLine[] =
    "\xc0\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;34m\xc4\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xd9";

// The bracket steps, then the three fades; length + 4 pacing delays.
void RevealTitle(const ChatConfig& config, int16_t row, const char* name, int length) {
    for (int i = 0; i <= length; ++i) {
        MoveCursor(static_cast<int16_t>(kTitleCentre - i / 2), row);
        SetColour(kBracketColour);
        HostPrintf("[");
        SetColour(kInteriorColour);
        HostPrintf("%*s", i, "");
        SetColour(kBracketColour);
        HostPrintf("]");
        BusyWait(config.delay);
    }
    for (int16_t colour : kTitleFades) {
        MoveCursor(static_cast<int16_t>(kTitleCentre + 1 - length / 2), row);
        SetColour(colour);
        HostPrintf("%.*s", length, name);
        BusyWait(config.delay);
    }
}

void RevealTitle(const ChatConfig& config, int16_t row, const char* name) {
    RevealTitle(config, row, name, static_cast<int>(std::strlen(name)));
}

}  // namespace

void DrawChatFrames(const ChatConfig& config, const char* sysopName) {
    MoveCursor(1, kSysopTitleRow);
    HostPrintf("%s", kSysopTopLine);
    MoveCursor(1, kSysopBottomRow);
    HostPrintf("%s", kSysopBottomLine);
    // The second line feed, not a cursor command, places the caller pane's top line on row 14.
    HostPrintf("\n");
    HostPrintf("%s", kCallerTopLine);
    MoveCursor(1, kCallerBottomRow);
    HostPrintf("%s", kCallerBottomLine);

    RevealTitle(config, kSysopTitleRow, sysopName);
    // Read afresh: the host may have changed the user record since the last drawing. The field is the
    // host's, so its length is bounded by the field even when the host left no terminator in it.
    const char* callerName = HostUserName();
    int length = 0;
    while (length < kCallerNameMax && callerName[length] != '\0') ++length;
    RevealTitle(config, kCallerTitleRow, callerName, length);
}

void RetitleSysopPane(const ChatConfig& config, const char* sysopName) {
    MoveCursor(1, kSysopTitleRow);
    HostPrintf("%s", kSysopTopLine);
    RevealTitle(config, kSysopTitleRow, sysopName);
}

}  // namespace frundak
