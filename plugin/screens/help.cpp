// The help box: thirteen fixed rows in columns 21..59 of rows 7..19, on light grey with white top and left
// edges and dark grey right and bottom ones. Each row moves 20 columns right first and every row but the
// last ends on a black background and a line feed, so that nothing outside the box changes; only the
// first row is placed by a cursor command, the others follow from the line feeds.
#include "screens/help.h"

#include <cstdint>

#include "host/host.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr int16_t kHelpColumn = 1;
constexpr int16_t kHelpTopRow = 7;

constexpr char kHelpTop[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xda\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[30m\xbf"
    "\x1b[40m\n";

// One row per key: "[" and "]" in light blue, the key in blue from column 24, the description in white
// from column 32.
constexpr char kHelpCtrlC[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-C"
    "\x1b[1m]"
    "\x1b[37m Clear Your Window          "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpCtrlD[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-D"
    "\x1b[1m]"
    "\x1b[37m Screen Dump                "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpCtrlF[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-F"
    "\x1b[1m]"
    "\x1b[37m Send File To User          "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpCtrlR[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-R"
    "\x1b[1m]"
    "\x1b[37m Redraw Screen              "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpCtrlS[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-S"
    "\x1b[1m]"
    "\x1b[37m Gravok Changer             "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpCtrlT[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-T"
    "\x1b[1m]"
    "\x1b[37m Show Textfile To User      "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpCtrlU[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mCTRL-U"
    "\x1b[1m]"
    "\x1b[37m User Bugger                "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpAltH[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mALT-H"
    "\x1b[1m]"
    "\x1b[37m  Drop Carrier               "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpAltL[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mALT-L"
    "\x1b[1m]"
    "\x1b[37m  Lock Out User              "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpTab[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mTAB"
    "\x1b[1m]"
    "\x1b[37m    Change Font                "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

constexpr char kHelpEsc[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xb3 "
    "\x1b[34m["
    "\x1b[0;34;47mESC"
    "\x1b[1m]"
    "\x1b[37m    Exit Frundak               "
    "\x1b[30m\xb3"
    "\x1b[40m\n";

// Ends with a full attribute reset and no line feed.
constexpr char kHelpBottom[] =
    "\x1b[20C"
    "\x1b[1;37;47m\xc0"
    "\x1b[30m\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd9"
    "\x1b[0m";

constexpr const char* kHelpRows[] = {
    kHelpTop,   kHelpCtrlC, kHelpCtrlD, kHelpCtrlF, kHelpCtrlR, kHelpCtrlS,  kHelpCtrlT,
    kHelpCtrlU, kHelpAltH,  kHelpAltL,  kHelpTab,   kHelpEsc,   kHelpBottom,
};

}  // namespace

void ShowHelpWindow() {
    MoveCursor(kHelpColumn, kHelpTopRow);
    for (const char* row : kHelpRows) HostPrintf("%s", row);
    // A key code of 0 is no key; the first real key closes the box and is used for nothing else.
    while (HostWaitKey() == 0) {
    }
}

}  // namespace frundak
