// The exit animation.
#include "screens/exit_banner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/chat_config.h"
#include "host/host.h"
#include "paced_output.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::PacedOutput;
using testing::Pen;
using testing::Position;
using testing::ProbePen;
using testing::TestHost;

// Leaves something on every row, so that a missed clear shows.
void FillScreen() {
    SetColour(2);
    for (int16_t row = 1; row <= 24; ++row) {
        MoveCursor(1, row);
        HostPrintf("%s", std::string(79, 'x').c_str());
    }
}

TEST(PlayExitBanner, TakesTwentyOnePlusEightDelaysPerCharacterAndEndsBlankInDarkGrey) {
    for (const char* banner : {kExitBanner, "", "Hi"}) {
        TestHost host;
        FillScreen();
        PlayExitBanner(ChatConfig{}, banner);
        EXPECT_EQ(host.PacingDelays(), 21 + 8 * static_cast<int>(std::strlen(banner))) << banner;
        for (int row = 1; row <= 25; ++row) EXPECT_TRUE(host.local.IsBlank(row)) << banner << " row " << row;
        EXPECT_EQ(ProbePen(host), (Pen{Position{1, 1}, 8, 0})) << banner;
    }
}

TEST(PlayExitBanner, FadesInShimmersLetterByLetterAndFadesOut) {
    TestHost host;
    PacedOutput paced(host);
    FillScreen();
    PlayExitBanner(ChatConfig{}, "Bye");
    ASSERT_EQ(paced.Delays(), 21 + 24);

    for (int delay = 0; delay < 3; ++delay) EXPECT_TRUE(paced.Replay(delay)->IsBlank(1));
    auto rowColours = [&](int delay) { return paced.Replay(delay)->ColourRuns(1, 1, 3); };
    EXPECT_EQ(paced.Replay(3)->Row(1), "Bye");
    EXPECT_EQ(rowColours(5), "1-3 8");
    EXPECT_EQ(rowColours(8), "1-3 7");
    EXPECT_EQ(rowColours(11), "1-3 15");

    // At each delay of the shimmer the letter shows the colour set before it.
    const int shimmer[] = {15, 11, 3, 9, 1, 9, 3, 11};
    for (int letter = 0; letter < 3; ++letter) {
        for (int sub = 0; sub < 8; ++sub) {
            auto screen = paced.Replay(12 + 8 * letter + sub);
            for (int column = 1; column <= 3; ++column) {
                EXPECT_EQ(screen->Colour(column, 1), column == letter + 1 ? shimmer[sub] : 15)
                    << "letter " << letter << " step " << sub << " column " << column;
            }
        }
    }
    EXPECT_EQ(rowColours(36), "1-3 15");
    EXPECT_EQ(rowColours(38), "1-3 15");
    EXPECT_EQ(rowColours(41), "1-3 7");
    EXPECT_EQ(rowColours(44), "1-3 8");
    EXPECT_EQ(paced.Replay(44)->Row(1), "Bye");
    EXPECT_TRUE(paced.Replay(44)->IsBlank(2));
}

TEST(ExitBanner, NamesTheProgramAndFitsRowOneWithRoomToSpare) {
    EXPECT_TRUE(std::string(kExitBanner).starts_with("FRuNDaK v1.0 "));
    EXPECT_LT(std::strlen(kExitBanner), 79u);
}

}  // namespace
}  // namespace frundak
