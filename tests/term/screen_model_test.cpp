// The test host's screen model reads back as a DOS ANSI screen shows it.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::Position;
using testing::TestHost;

// Column and row count from 1, so text at column 10 has nine blanks before it in Row(5), and two
// characters move the cursor from 10 to 12.
TEST(ScreenModel, AColouredStringReadsBackAtItsPositionInItsColour) {
    TestHost host;
    MoveCursor(10, 5);
    SetColour(12);
    HostPrintf("%s", "Hi");
    EXPECT_EQ(host.local.Char(10, 5), U'H');
    EXPECT_EQ(host.local.Char(11, 5), U'i');
    EXPECT_EQ(host.local.Colour(10, 5), 12);
    EXPECT_EQ(host.local.Background(10, 5), 0);
    EXPECT_EQ(host.local.Cursor(), (Position{12, 5}));
    EXPECT_EQ(host.local.Row(5), "         Hi");
}

TEST(ScreenModel, ShowsCodePage437Glyphs) {
    TestHost host;
    for (int ch : {0xB0, 0xB1, 0xB2, 0xDB, 0xDA, 0xC4, 0xBF, 0x7F, 0xFA, 0x9B, 0x80}) HostPutChar(ch);
    EXPECT_EQ(host.local.Row(1), "░▒▓█┌─┐⌂·¢Ç");
}

// A bare \n also returns to column 1: "a" lands at column 30 of row 4, "b" at column 1 of row 5.
TEST(ScreenModel, ALineFeedStartsTheNextRowAtColumnOne) {
    TestHost host;
    MoveCursor(30, 4);
    HostPrintf("a\nb");
    EXPECT_EQ(host.local.Char(1, 5), U'b');
    EXPECT_EQ(host.local.Cursor(), (Position{2, 5}));
}

// The wrap is not held back until the next character, so the \n that follows leaves row 2 empty
// and puts "x" on row 3.
TEST(ScreenModel, ACharacterInColumnEightyWrapsAtOnce) {
    TestHost host;
    HostPrintf("%s", std::string(80, 'a').c_str());
    EXPECT_EQ(host.local.Cursor(), (Position{1, 2}));
    HostPrintf("\nx");
    EXPECT_EQ(host.local.Char(1, 3), U'x');
    EXPECT_EQ(host.local.Char(80, 1), U'a');
}

TEST(ScreenModel, ShowsTheHostControlBytesAsColours) {
    TestHost host;
    // The literal is split after \x04 because a hex escape takes in every hex digit that follows,
    // and "b" is one.
    HostPrintf(
        "\x01r\x04"
        "b\x07w\x09g");
    EXPECT_EQ(host.local.Colour(1, 1), 12);
    EXPECT_EQ(host.local.Colour(2, 1), 9);
    EXPECT_EQ(host.local.Colour(3, 1), 15);
    EXPECT_EQ(host.local.Colour(4, 1), 7);
    EXPECT_EQ(host.local.Row(1), "rbwg");
}

TEST(ScreenModel, TheCallerSeesNothingWhileRemoteOutputIsOff) {
    TestHost host;
    HostPrintf("both ");
    HostSetRemoteOutput(0);
    HostPrintf("local");
    HostSetRemoteOutput(1);
    // Row drops trailing blanks, so the space sent after "both" shows here but not in the caller's
    // row.
    EXPECT_EQ(host.local.Row(1), "both local");
    EXPECT_EQ(host.caller.Row(1), "both");
}

TEST(ScreenModel, ClearEolClearsTheRestOfTheRow) {
    TestHost host;
    HostPrintf("abcdef");
    MoveCursor(3, 1);
    HostClearEol();
    // The cell under the cursor is cleared too, so "c" at column 3 goes.
    EXPECT_EQ(host.local.Row(1), "ab");
}

}  // namespace
}  // namespace frundak
