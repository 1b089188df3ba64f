// The two bars around the panes: the title bar on row 1 and the status bar on row 13, drawn as one
// animation. Each step adds one piece of the title bar from the left and one character of a shaded grey
// band on the status bar row from the right; that character has no colour of its own and so shows in the
// colours the title bar piece of the same step left, mirroring the title bar without its lettering.
// The finished status bar is then printed over the band in one piece.
#include "screens/logo.h"

#include <cstdint>

#include "host/host.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr int16_t kTitleBarRow = 1;
constexpr int16_t kStatusBarRow = 13;
constexpr int kLogoSteps = 78;
constexpr int kStatusBandStart = 79;  // the column of step 0; column 80 is never written

// The pieces of the title bar, one per column 1..78; a colour sequence stands where the colours change.
// Columns 47..70 are the credit line.
// clang-format off
constexpr const char* kTitleBarPieces[kLogoSteps] = {
    // 1..9: the shaded left end
    " ", "\x1b[1;30m\xb0", "\xb1", "\xb2", "\x1b[47m\xdb", "\xb2", "\xb1", "\xb0", " ",
    // 10..21: the name and the version
    "\x1b[0;31;47mF", "R", "u", "N", "D", "a", "K\x1b[1;30m", " ", "\x1b[0;31;47mv", "1", ".", "0",
    // 22..46: spaces, some in colours that only the status bar row shows
    " ", " ", "\x1b[1;30m ", " ", " ", " ", "\x1b[0;31;47m ", " ", " ", " ",
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ",
    "\x1b[1;30m ", "\x1b[0;34;47m ", "\x1b[1;30m ", " ", " ",
    // 47..70: the credit line, "Sysop chat, split screen"
    "\x1b[0;34;47mS", "y", "s", "o", "p", " ", "c", "h", "a", "t", ",", " ",
    "s", "p", "l", "i", "t", " ", "s", "c", "r", "e", "e", "n",
    // 71..78: the shaded right end
    "\x1b[1;30m ", "\xb0", "\xb1", "\xb2", "\xdb", "\x1b[40m\xb2", "\xb1", "\xb0",
};
// clang-format on
static_assert(kTitleBarPieces[kLogoSteps - 1] != nullptr, "a piece for every column");

// The status bar row character of each step, drawn at column 79 - step: the title bar's character of
// column step + 1 where that is a space or a shade, and a space under the lettering.
constexpr char kStatusBandSteps[kLogoSteps + 1] =
    " \xb0\xb1\xb2\xdb\xb2\xb1\xb0"
    "                                                               "  // 63: columns 71..9
    "\xb0\xb1\xb2\xdb\xb2\xb1\xb0";

// The finished status bar, columns 1..78: the three commands the caller may give as well as the sysop.
constexpr char kStatusBar[] =
    " "
    "\x1b[1;30m\xb0\xb1\xb2\xdb"
    "\x1b[47m\xb2\xb1\xb0 "
    "\x1b[0;34;47m["
    "\x1b[1mTAB"
    "\x1b[0;34;47m]"
    "\x1b[1;30m CHaNGe FoNT    "
    "\x1b[0;34;47m["
    "\x1b[1mCTRL-C"
    "\x1b[0;34;47m]"
    "\x1b[1;30m CLeaR WiNDoW    "
    "\x1b[0;34;47m["
    "\x1b[1mCTRL-R"
    "\x1b[0;34;47m]"
    "\x1b[1;30m ReDRaW \xb0\xb1\xb2"
    "\x1b[40m\xdb\xb2\xb1\xb0";

}  // namespace

void PlayLogo(const ChatConfig& config) {
    for (int step = 0; step < kLogoSteps; ++step) {
        MoveCursor(static_cast<int16_t>(step + 1), kTitleBarRow);
        HostPrintf("%s", kTitleBarPieces[step]);
        MoveCursor(static_cast<int16_t>(kStatusBandStart - step), kStatusBarRow);
        HostPrintf("%c", kStatusBandSteps[step]);
        BusyWait(config.delay);
    }
    MoveCursor(1, kStatusBarRow);
    HostPrintf("%s", kStatusBar);
}

}  // namespace frundak
