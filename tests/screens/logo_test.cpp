// The title bar and status bar animation, as the sysop sees it.
#include "screens/logo.h"

#include <gtest/gtest.h>

#include <string>

#include "host/chat_config.h"
#include "paced_output.h"
#include "screens/frames.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::PacedOutput;
using testing::Pen;
using testing::Position;
using testing::ProbePen;
using testing::ScreenModel;
using testing::TestHost;

constexpr int kAny = -1;  // a space: only its background shows

struct CellRun {
    int first, last;
    int colour, background;
};

void ExpectRuns(const ScreenModel& screen, int row, std::initializer_list<CellRun> runs) {
    for (const CellRun& run : runs) {
        for (int column = run.first; column <= run.last; ++column) {
            if (run.colour != kAny) {
                EXPECT_EQ(screen.Colour(column, row), run.colour) << "row " << row << " column " << column;
            }
            EXPECT_EQ(screen.Background(column, row), run.background)
                << "row " << row << " column " << column;
        }
    }
}

const std::string kTitleBar =
    " ░▒▓█▓▒░ FRuNDaK v1.0                         Sysop chat, split screen ░▒▓█▓▒░";
const std::string kStatusBar =
    " ░▒▓█▓▒░ [TAB] CHaNGe FoNT    [CTRL-C] CLeaR WiNDoW    [CTRL-R] ReDRaW ░▒▓█▓▒░";

// The chat screen's start: cleared, framed, then the logo.
struct LogoScreen {
    TestHost host;
    PacedOutput paced{host};
    LogoScreen() {
        ClearScreen();
        DrawChatFrames(ChatConfig{}, "Sysop");
        paced.Restart();
        PlayLogo(ChatConfig{});
    }
};

TEST(PlayLogo, FinishesTheTitleBarInItsColoursAndLeavesColumns79And80Blank) {
    LogoScreen logo;
    const ScreenModel& screen = logo.host.local;
    EXPECT_EQ(screen.Text(1, 1, 78), kTitleBar);
    EXPECT_TRUE(screen.IsBlank(1, 79, 80));
    ExpectRuns(screen, 1,
               {{1, 1, kAny, 0},
                {2, 4, 8, 0},
                {5, 8, 8, 7},
                {9, 9, kAny, 7},
                {10, 16, 4, 7},
                {17, 17, kAny, 7},
                {18, 21, 4, 7},
                {22, 46, kAny, 7},
                {47, 70, 1, 7},
                {71, 71, kAny, 7},
                {72, 75, 8, 7},
                {76, 78, 8, 0},
                {79, 80, kAny, 0}});
}

TEST(PlayLogo, FinishesTheStatusBarOverTheBandWithASpaceLeftInColumn79) {
    LogoScreen logo;
    const ScreenModel& screen = logo.host.local;
    EXPECT_EQ(screen.Text(13), kStatusBar + "  ");
    ExpectRuns(screen, 13,
               {{1, 1, 8, 0},
                {2, 5, 8, 0},
                {6, 8, 8, 7},
                {9, 9, kAny, 7},
                {10, 10, 1, 7},
                {11, 13, 9, 7},
                {14, 14, 1, 7},
                {15, 30, 8, 7},
                {31, 31, 1, 7},
                {32, 37, 9, 7},
                {38, 38, 1, 7},
                {39, 55, 8, 7},
                {56, 56, 1, 7},
                {57, 62, 9, 7},
                {63, 63, 1, 7},
                {64, 74, 8, 7},
                {75, 78, 8, 0}});
    // Printed in step 0 in what the frames left: white on black.
    EXPECT_EQ(screen.Colour(79, 13), 15);
    EXPECT_EQ(screen.Background(79, 13), 0);
    EXPECT_TRUE(screen.IsBlank(13, 80, 80));
}

TEST(PlayLogo, TakesSeventyEightDelaysAndLeavesDarkGreyOnBlackAt79Of13) {
    LogoScreen logo;
    EXPECT_EQ(logo.paced.Delays(), 78);
    EXPECT_EQ(ProbePen(logo.host), (Pen{Position{79, 13}, 8, 0}));
}

TEST(PlayLogo, GrowsTheTitleBarFromTheLeftAndTheBandFromTheRight) {
    LogoScreen logo;
    auto screen = logo.paced.Replay(15);  // after step 15: title columns 1..16, band columns 79..64
    EXPECT_EQ(screen->Text(1, 1, 16), " ░▒▓█▓▒░ FRuNDaK");
    EXPECT_TRUE(screen->IsBlank(1, 17, 80));
    EXPECT_TRUE(screen->IsBlank(13, 1, 63));
    ExpectRuns(*screen, 13, {{1, 63, kAny, 0}, {64, 71, kAny, 7}, {72, 75, 8, 7}, {76, 78, 8, 0}});
    EXPECT_EQ(screen->Text(13, 72, 78), "░▒▓█▓▒░");
}

TEST(PlayLogo, DrawsTheBandAsAMirrorOfTheTitleBarWithoutItsLettering) {
    LogoScreen logo;
    auto screen = logo.paced.Replay(77);  // the last step, before the finished status bar
    EXPECT_EQ(screen->Text(13, 1, 80), " ░▒▓█▓▒░" + std::string(63, ' ') + "░▒▓█▓▒░  ");
    ExpectRuns(
        *screen, 13,
        {{2, 4, 8, 0}, {5, 8, 8, 7}, {9, 71, kAny, 7}, {72, 75, 8, 7}, {76, 78, 8, 0}, {79, 80, kAny, 0}});
    // Under the name, the version and the credit the band takes their foregrounds on light grey.
    EXPECT_EQ(screen->Colour(70, 13), 4);
    EXPECT_EQ(screen->Colour(30, 13), 1);
    EXPECT_EQ(screen->Text(1, 1, 78), kTitleBar);
}

TEST(PlayLogo, PlaysInFullOnEveryRedraw) {
    LogoScreen logo;
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Sysop");
    logo.paced.Restart();
    PlayLogo(ChatConfig{});
    EXPECT_EQ(logo.paced.Delays(), 78);
    EXPECT_EQ(logo.host.local.Text(1, 1, 78), kTitleBar);
    EXPECT_EQ(logo.host.local.Text(13, 1, 78), kStatusBar);
}

}  // namespace
}  // namespace frundak
