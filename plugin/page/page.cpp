// The page dialogue. The caller gives a reason, the page is recorded in the host, and the page tune is
// played once per step of a progress bar while the sysop may take the chat (C) or turn it down (A). Every
// ending but the chat returns the caller to the host, the unanswered ones with the offer of a message.
//
// The dialogue's rows follow from line feeds after the clear (banner on rows 2..5, the input frame on
// rows 9..11); the other texts are placed with cursor moves:
//   8 reason, 9/11 times and msg at the limit, 13 chars, 15 paging, 17 the bar, 19 nosys, 20 the
//   local prompt, later msg.
#include "page/page.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/host.h"
#include "page/message.h"
#include "screens/frames.h"
#include "screens/styled.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr int kPageLimit = 5;
constexpr int kReasonMax = 79;
constexpr int kReasonMin = 5;
constexpr int kInputMode = 128;
constexpr int kTooShortPause = 49;  // pacing delays
constexpr std::size_t kPageReasonMax = HOST_PAGE_REASON_SIZE - 1;

// The widest bar that fits columns 1..79: its left bracket then stands at column 1.
constexpr int kBarMax = 77;

constexpr int16_t kRowReason = 8;
constexpr int16_t kRowTimes = 9;
constexpr int16_t kRowInput = 10;
constexpr int16_t kRowLimitMsg = 11;
constexpr int16_t kRowChars = 13;
constexpr int16_t kRowPaging = 15;
constexpr int16_t kRowBar = 17;
constexpr int16_t kRowNosys = 19;
constexpr int16_t kRowPrompt = 20;

// The program's name in small letters, from column 30; the third line carries the version.
constexpr char kBannerLine1[] =
    "\x1b[29C"
    "\x1b[0;34m\xda\xc4"
    "\x1b[10C"
    "\x1b[0;37m\xb3"
    "\x1b[3C"
    "\x1b[1m\xb3\n";
constexpr char kBannerLine2[] =
    "\x1b[29C"
    "\x1b[0;34m\xc5 \xda\xc4"
    "\x1b[1;34m\xb3 \xb3\xda\xc4\xbf"
    "\x1b[0;37m\xda\xc4\xb4\xda\xc4\xbf"
    "\x1b[1m\xc3\xd9\n";
constexpr char kBannerLine3[] =
    "\x1b[29C"
    "\x1b[0;34m\xb3 \xb3 "
    "\x1b[1;34m\xc0\xc4\xd9\xb3 \xb3"
    "\x1b[0;37m\xc0\xc4\xd9\xc0\xc4\xb4"
    "\x1b[1m\xb3\xc0  "
    "\x1b[37mv"
    "\x1b[0;37m1"
    "\x1b[1;34m."
    "\x1b[0;37m0\n";
// Ends in blue, the colour in which the input frame's top line begins.
constexpr char kBannerLine4[] =
    "\x1b[29C"
    "\x1b[0;34m\xc0\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4"
    "\x1b[34m\xc4\xc4\xc1"
    "\x1b[0;34m\xc4\xc4\n";

// The caller types over the 79 dots.
constexpr char kInputLine[] =
    "\x1b[37m"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa\xfa"
    "\n";

// The input frame is the sysop pane's frame: its top line without the leading colour reset and with a
// line feed, its bottom line after a blue that keeps the current intensity.
constexpr std::size_t kTopLineReset = sizeof "\x1b[0;34m" - 1;

constexpr char kReasonColour[] = "\x1b[1;37m";
constexpr char kPrompt[] = "(C) to Chat, (A) to Abort Page";

constexpr char kBarOpen[] = "[";
constexpr char kBarClose[] = "]";
constexpr char kBarEmpty[] = "\xb1";
constexpr char kBarFilled[] = "\xdb";
constexpr int16_t kBarBracketColour = 15;
constexpr int16_t kBarEmptyColour = 1;
constexpr int16_t kBarFilledColour = 9;

constexpr char kTune[] = "FRUNDAK";
constexpr char kTuneStopKeys[] = "CA";
constexpr char kAnswerKeys[] = "yYnN";

// The host shows byte 1 as a colour; the three line feeds carry the text from the bar to the prompt's row.
constexpr char kTuneMissingText[] = "\n\n\n\x01MUSIC FILE NOT FOUND ...";
constexpr char kTuneMissingTail[] = "\t";
constexpr char kTuneMissingLog[] = "FRuNDaK : ERROR ; Music file not found";

enum class PageOutcome { Taken, Unanswered, TurnedDown, TuneMissing };

void PrintCentred(const ChatConfig& config, const char* text, int16_t row) {
    const auto length = static_cast<int>(std::strlen(text));
    MoveCursor(static_cast<int16_t>(40 - length / 2), row);
    PrintStyled(config.colorb, text, config.defaultMode);
}

void PrintBanner() {
    HostPrintf("\n");
    HostPrintf("%s", kBannerLine1);
    HostPrintf("%s", kBannerLine2);
    HostPrintf("%s", kBannerLine3);
    HostPrintf("%s", kBannerLine4);
    HostPrintf("\n\n\n");
}

// Waits for y or n from the caller; on yes the caller writes a message to the sysop. Ends with a clear.
void OfferMessage(const ChatConfig& config, char* subject) {
    const int answer = std::toupper(static_cast<unsigned char>(HostWaitForKeyIn(kAnswerKeys)));
    if (answer == 'Y') LeaveMessageToSysop(subject, config.area);
    ClearScreen();
}

void RefuseAtLimit(const ChatConfig& config) {
    PrintCentred(config, config.times, kRowTimes);
    PrintCentred(config, config.msg, kRowLimitMsg);
    char noSubject[1] = "";
    OfferMessage(config, noSubject);
}

// Asks for the reason over the dotted line; false (after the chars text and a pause) when it is too short.
bool ReadReason(const ChatConfig& config, char (&reason)[kReasonMax + 1]) {
    HostPrintf("%s\n", kSysopTopLine + kTopLineReset);
    HostPrintf("%s", kInputLine);
    HostPrintf("\x1b[34m%s", kSysopBottomLine);
    PrintCentred(config, config.reason, kRowReason);
    MoveCursor(1, kRowInput);
    HostPrintf("%s", kReasonColour);
    HostInputLine(reason, kReasonMax, kInputMode);
    if (std::strlen(reason) >= kReasonMin) return true;

    PrintCentred(config, config.chars, kRowChars);
    for (int i = 0; i < kTooShortPause; ++i) BusyWait(config.delay);
    ClearScreen();
    return false;
}

// The page counts from here on, whatever its outcome; the host keeps the first 50 characters.
void RecordPage(uint16_t* timesPaged, const char* reason) {
    if (timesPaged != nullptr) ++*timesPaged;
    if (char* pageReason = HostPageReason()) {
        const std::size_t length = std::min(std::strlen(reason), kPageReasonMax);
        std::memcpy(pageReason, reason, length);
        pageReason[length] = '\0';
    }
}

void ShowPaging(const ChatConfig& config) {
    PrintCentred(config, config.paging, kRowPaging);
    HostSetRemoteOutput(0);  // the prompt is for the sysop only
    PrintCentred(config, kPrompt, kRowPrompt);
    HostSetRemoteOutput(1);
}

// Draws the empty bar of `steps` steps and returns the column of its left bracket.
int DrawBar(int steps) {
    const int left = 39 - steps / 2;
    MoveCursor(static_cast<int16_t>(left), kRowBar);
    SetColour(kBarBracketColour);
    HostPrintf("%s", kBarOpen);
    SetColour(kBarEmptyColour);
    for (int step = 1; step <= steps; ++step) HostPrintf("%s", kBarEmpty);
    SetColour(kBarBracketColour);
    HostPrintf("%s", kBarClose);
    MoveCursor(static_cast<int16_t>(left + 1), kRowBar);
    return left;
}

// Plays the tune once per step, filling a step each time it plays to its end without a key.
PageOutcome PlayPage(int steps, int left) {
    for (int step = 1; step <= steps; ++step) {
        const signed char result = HostPlayMusic(kTune, kTuneStopKeys);
        if (result == 0) {
            MoveCursor(static_cast<int16_t>(left + step), kRowBar);
            SetColour(kBarFilledColour);
            HostPrintf("%s", kBarFilled);
        } else if (result == 1) {
            return PageOutcome::TuneMissing;
        } else if (result == 'A' || result == 'a') {
            return PageOutcome::TurnedDown;
        } else {
            return PageOutcome::Taken;
        }
    }
    return steps > 0 ? PageOutcome::Unanswered : PageOutcome::Taken;
}

void ReportTuneMissing() {
    HostPrintf("%s", kTuneMissingText);
    HostClearEol();
    HostPrintf("%s", kTuneMissingTail);
    HostLog(0, kTuneMissingLog);
}

void EndUnanswered(const ChatConfig& config, char* reason) {
    MoveCursor(1, kRowPrompt);
    HostClearEol();
    PrintCentred(config, config.nosys, kRowNosys);
    PrintCentred(config, config.msg, kRowPrompt);
    OfferMessage(config, reason);
}

}  // namespace

bool RunPageRequest(const ChatConfig& config) {
    ClearScreen();
    PrintBanner();

    uint16_t* timesPaged = HostTimesPaged();
    if (timesPaged != nullptr && *timesPaged >= kPageLimit) {
        RefuseAtLimit(config);
        return false;
    }

    char reason[kReasonMax + 1] = "";
    if (!ReadReason(config, reason)) return false;
    RecordPage(timesPaged, reason);
    ShowPaging(config);

    const int steps = std::min<int>(config.pagelen, kBarMax);
    const int left = DrawBar(steps);
    switch (PlayPage(steps, left)) {
        case PageOutcome::Taken:
            return true;
        case PageOutcome::TuneMissing:
            ReportTuneMissing();
            return false;
        case PageOutcome::Unanswered:
        case PageOutcome::TurnedDown:
            EndUnanswered(config, reason);
            return false;
    }
    return false;
}

}  // namespace frundak
