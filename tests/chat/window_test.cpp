// The pane text model: typing, Backspace, the wrap at column 79 and the jump scroll, seen on the screen
// model and in the pane's lines.
#include "chat/window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/chat_config.h"
#include "host/host.h"
#include "screens/styled.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::Position;
using testing::TestHost;

class PaneTest : public ::testing::Test {
protected:
    PaneTest() {
        config.colorb = {9, 10, 11, 12, 13, 14, 3};
        config.colora = {1, 2, 4, 5, 6, 8, 12};
        config.delay = 7;
    }

    void Type(ChatWindow& pane, std::string_view keys, int16_t mode = 1) {
        for (char key : keys) TypeKey(config, pane, static_cast<uint8_t>(key), mode);
    }

    // The pane's rows as the screen shows them, trailing blanks removed.
    std::string Row(const ChatWindow& pane, int line) const {
        return host.local.Row(pane.firstRow + line - 1);
    }

    TestHost host;
    ChatConfig config;
    ChatWindow sysop = MakeSysopPane(config);
    ChatWindow caller = MakeCallerPane(config);
};

// A run of distinct-looking letters, so that a lost or moved letter shows.
std::string Letters(int count, char first = 'a') {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

TEST_F(PaneTest, ALineOfOneWordBreaksHardAndKeepsAllSeventyNineLetters) {
    const std::string word = Letters(79);
    Type(sysop, word);
    EXPECT_EQ(host.local.Row(3), word);
    EXPECT_STREQ(sysop.lines[0], word.c_str());
    EXPECT_STREQ(sysop.lines[1], "");
    EXPECT_EQ(sysop.cursorLine, 2);
    EXPECT_EQ(sysop.cursorColumn, 1);
    EXPECT_EQ(sysop.wordLength, 0);
    EXPECT_EQ(host.local.Cursor(), (Position{1, 4}));
}

TEST_F(PaneTest, AWordThatReachesColumnSeventyNineIsCarriedWithoutItsSpace) {
    const std::string first = Letters(73);
    Type(sysop, first + " vwxyz");
    EXPECT_EQ(host.local.Row(3), first) << "the space and the word left the row";
    EXPECT_STREQ(sysop.lines[0], first.c_str());
    EXPECT_EQ(host.local.Row(4), "vwxyz");
    EXPECT_STREQ(sysop.lines[1], "vwxyz");
    EXPECT_STREQ(sysop.word, "vwxyz");
    EXPECT_EQ(sysop.wordLength, 5);
    EXPECT_EQ(sysop.cursorColumn, 6);
    EXPECT_EQ(host.local.Cursor(), (Position{6, 4}));
    Type(sysop, "!");
    EXPECT_EQ(host.local.Row(4), "vwxyz!") << "typing goes on right after the carried word";
}

TEST_F(PaneTest, ASpaceTypedIntoColumnSeventyNineVanishes) {
    const std::string first = Letters(78);
    Type(sysop, first + " ");
    EXPECT_EQ(host.local.Row(3), first);
    EXPECT_TRUE(host.local.IsBlank(3, 79, 80));
    EXPECT_STREQ(sysop.lines[0], first.c_str());
    EXPECT_EQ(sysop.cursorLine, 2);
    EXPECT_EQ(sysop.wordLength, 0);
    EXPECT_EQ(host.local.Cursor(), (Position{1, 4}));
}

// After Backspace over the space that ended a word, the column left of the next word holds a typed
// letter; a carry must leave that letter where it is.
TEST_F(PaneTest, ACarryAfterBackspaceOverTheSpaceKeepsTheLetterLeftOfTheWord) {
    const std::string first = Letters(72) + "Q";
    Type(sysop, first + " \b" + "uvwxyz");
    EXPECT_EQ(host.local.Row(3), first) << "the Q in column 73 stays on the row";
    EXPECT_STREQ(sysop.lines[0], first.c_str()) << "and in the line";
    EXPECT_EQ(host.local.Row(4), "uvwxyz");
    EXPECT_STREQ(sysop.lines[1], "uvwxyz");
    EXPECT_EQ(sysop.wordLength, 6);
    EXPECT_EQ(host.local.Cursor(), (Position{7, 4}));
}

TEST_F(PaneTest, ACarryAfterBackspaceInsideAWordStillDropsTheSpace) {
    const std::string first = Letters(72);
    Type(sysop, first + " ab\bcdefg");  // the word is "acdefg", the space before it in column 73
    EXPECT_EQ(host.local.Row(3), first);
    EXPECT_STREQ(sysop.lines[0], first.c_str());
    EXPECT_STREQ(sysop.lines[1], "acdefg");
    EXPECT_EQ(host.local.Row(4), "acdefg");
}

TEST_F(PaneTest, EnterOutOfLineNineScrollsBySixLines) {
    Type(caller, "hello");
    Type(sysop, "one\rtwo\rthree\rfour\rfive\rsix\rseven\reight\rnine\r", 4);
    EXPECT_EQ(Row(sysop, 1), "$Σ√Σⁿ") << "\"seven\", redrawn in the current font mode";
    EXPECT_STREQ(sysop.lines[0], "seven");
    EXPECT_STREQ(sysop.lines[1], "eight");
    EXPECT_STREQ(sysop.lines[2], "nine");
    for (int line = 4; line <= 9; ++line) {
        EXPECT_STREQ(sysop.lines[line - 1], "") << line;
        EXPECT_TRUE(host.local.IsBlank(sysop.firstRow + line - 1)) << line;
    }
    EXPECT_EQ(sysop.cursorLine, 4);
    EXPECT_EQ(sysop.cursorColumn, 1);
    EXPECT_EQ(host.local.Cursor(), (Position{1, 6}));
    EXPECT_EQ(Row(caller, 1), "hello") << "the other pane was not redrawn";
    EXPECT_EQ(caller.cursorColumn, 6);
}

TEST_F(PaneTest, ACarryOutOfLineNineScrollsTheOldLineWithoutItsWord) {
    Type(caller, "1\r2\r3\r4\r5\r6\r7\r8\r");
    const std::string last = Letters(73, 'A');
    Type(caller, last + " vwxyz");
    EXPECT_STREQ(caller.lines[0], "7");
    EXPECT_STREQ(caller.lines[1], "8");
    EXPECT_STREQ(caller.lines[2], last.c_str());
    EXPECT_STREQ(caller.lines[3], "vwxyz");
    EXPECT_EQ(Row(caller, 3), last);
    EXPECT_EQ(Row(caller, 4), "vwxyz");
    EXPECT_EQ(host.local.ColourRuns(18, 1, 5), "1-5 2") << "the word in its class colour of set A";
    EXPECT_TRUE(host.local.IsBlank(19));
    EXPECT_EQ(caller.cursorLine, 4);
    EXPECT_EQ(host.local.Cursor(), (Position{6, 18}));
}

// The word moves in the font mode and without the fade-in: the carry costs no pacing.
TEST_F(PaneTest, ACarryInAFadeInModeIsPrintedAtOnce) {
    Type(sysop, Letters(73) + " hello", 4);
    EXPECT_EQ(host.PacingDelays(), 79 * 3);
    EXPECT_EQ(host.local.Row(4), "╫Σ└└φ");
    EXPECT_EQ(host.local.ColourRuns(4, 1, 5), "1-5 15");
    EXPECT_STREQ(sysop.lines[1], "hello");
}

TEST_F(PaneTest, BackspaceRubsOutTheLastCharacterButNeverJoinsLines) {
    Type(sysop, "ab c\b\b");
    EXPECT_EQ(host.local.Row(3), "ab");
    EXPECT_STREQ(sysop.lines[0], "ab");
    EXPECT_EQ(sysop.wordLength, 0) << "Backspace over the space does not bring the word back";
    EXPECT_EQ(host.local.Cursor(), (Position{3, 3}));
    Type(sysop, "\b");
    EXPECT_STREQ(sysop.lines[0], "a");
    EXPECT_STREQ(sysop.word, "") << "the letter was not part of the current word";

    Type(sysop, "\r");
    const std::string before = host.localOutput;
    Type(sysop, "\b\b");
    EXPECT_EQ(host.localOutput, before) << "Backspace in column 1 sends nothing";
    EXPECT_EQ(sysop.cursorLine, 2);
    EXPECT_EQ(sysop.cursorColumn, 1);
    EXPECT_STREQ(sysop.lines[0], "a");
}

TEST_F(PaneTest, ControlBytesOtherThanEnterAndBackspaceAreIgnored) {
    Type(caller, "ab");
    const std::string before = host.localOutput;
    const std::size_t calls = host.calls.size();
    for (int key = 1; key < 0x20; ++key) {
        if (key == '\r' || key == '\b') continue;
        TypeKey(config, caller, static_cast<uint8_t>(key), 1);
    }
    EXPECT_EQ(host.localOutput, before);
    EXPECT_EQ(host.calls.size(), calls);
    EXPECT_STREQ(caller.lines[0], "ab");
    EXPECT_STREQ(caller.word, "ab");
    EXPECT_EQ(caller.cursorColumn, 3);

    Type(caller, "\r\nc");
    EXPECT_EQ(caller.cursorLine, 2) << "CR LF is one Enter";
    EXPECT_STREQ(caller.lines[1], "c");
}

TEST_F(PaneTest, EveryByteFromSpaceUpIsTypedAndOnlyTheSpaceEndsAWord) {
    Type(caller, "x.(\x7f\x80\xff");
    EXPECT_EQ(Row(caller, 1), "x.(⌂Ç\u00a0");
    EXPECT_EQ(caller.wordLength, 6);
    EXPECT_STREQ(caller.lines[0], "x.(\x7f\x80\xff");
}

TEST_F(PaneTest, PercentSignsStayAsTypedThroughCarryAndScroll) {
    Type(sysop, "1\r2\r3\r4\r5\r");
    Type(sysop, Letters(71) + " 50%%d%s");  // the carried word holds the signs
    Type(sysop, "\r100%s %d%n\rx\r");
    EXPECT_STREQ(sysop.lines[0], "50%%d%s");
    EXPECT_STREQ(sysop.lines[1], "100%s %d%n");
    EXPECT_EQ(Row(sysop, 1), "50%%d%s");
    EXPECT_EQ(Row(sysop, 2), "100%s %d%n");
    for (const auto& call : host.CallsNamed("HostPrintf")) {
        const std::string& format = call.args[0];
        EXPECT_TRUE(format == "%s" || format == " " || format.find('%') == std::string::npos) << format;
    }
}

TEST_F(PaneTest, TheTwoPanesKeepTheirOwnCursorAndWord) {
    Type(sysop, "hi there");
    Type(caller, "yo");
    Type(sysop, "!");
    EXPECT_EQ(host.local.Row(3), "hi there!");
    EXPECT_EQ(host.local.Row(15), "yo");
    EXPECT_STREQ(sysop.word, "there!");
    EXPECT_STREQ(caller.word, "yo");
    EXPECT_EQ(host.local.ColourRuns(3, 1, 2), "1-2 10") << "set B";
    EXPECT_EQ(host.local.ColourRuns(15, 1, 2), "1-2 2") << "set A";
}

TEST_F(PaneTest, ClearPaneEmptiesLinesAndWordAndDrawsNothing) {
    Type(sysop, "one\rtwo words");
    const std::string before = host.localOutput;
    ClearPane(sysop);
    EXPECT_EQ(host.localOutput, before);
    for (const char* line : sysop.lines) EXPECT_STREQ(line, "");
    EXPECT_EQ(sysop.wordLength, 0);
    EXPECT_STREQ(sysop.word, "");
    EXPECT_EQ(sysop.cursorLine, 1);
    EXPECT_EQ(sysop.cursorColumn, 1);
    Type(sysop, "x");
    EXPECT_STREQ(sysop.lines[0], "x");
    EXPECT_STREQ(sysop.word, "x");
}

// The colour sets of the redraw tests: a colour per class in each pane.
ChatConfig RedrawConfig() {
    ChatConfig config;
    config.colorb = {9, 10, 11, 12, 13, 14, 3};  // classes 1..7 of the sysop pane
    config.colora = {1, 2, 4, 5, 6, 8, 12};      // classes 1..7 of the caller pane
    return config;
}

TEST(RedrawPane, ShowsTheLinesInTheFontModeAndClearsEveryRowsTail) {
    TestHost host;
    const ChatConfig config = RedrawConfig();
    ChatWindow pane = MakeCallerPane(config);
    std::strcpy(pane.lines[0], "hello");
    std::strcpy(pane.lines[2], "50% off");
    for (int row = 15; row <= 23; ++row) {
        MoveCursor(1, static_cast<int16_t>(row));
        HostPrintf("%s", "old text that must go away");
    }
    MoveCursor(1, 14);
    HostPrintf("%s", "frame");
    RedrawPane(pane, 4);
    EXPECT_EQ(host.local.Row(14), "frame");
    EXPECT_EQ(host.local.Row(15), "╫Σ└└φ");
    EXPECT_TRUE(host.local.IsBlank(16));
    EXPECT_EQ(host.local.Row(17), "50% φƒƒ");
    for (int row = 18; row <= 23; ++row) EXPECT_TRUE(host.local.IsBlank(row)) << row;
    EXPECT_STREQ(pane.lines[0], "hello") << "a redraw leaves the text as typed";

    RedrawPane(pane, 1);
    EXPECT_EQ(host.local.Row(15), "hello");
    EXPECT_EQ(host.local.ColourRuns(15, 1, 5), "1-5 2");
}

// Each empty row gets its cursor movement and a clear; modes 2 and 4 put white between the two.
TEST(RedrawPane, OfAnEmptyPaneSendsNoCharacter) {
    const ChatConfig config = RedrawConfig();
    const ChatWindow pane = MakeSysopPane(config);
    std::string perRowWhite, perRowPlain;
    for (int row = 3; row <= 11; ++row) {
        const std::string move = "\x1b[" + std::to_string(row) + ";1H";
        perRowWhite += move + "\x1b[1;37m\x1b[K";
        perRowPlain += move + "\x1b[K";
    }
    const struct {
        int16_t mode;
        std::string bytes;
    } cases[] = {{1, perRowPlain}, {2, perRowWhite}, {4, perRowWhite}, {5, "\x1b[1;37m" + perRowPlain}};
    for (const auto& c : cases) {
        TestHost host;
        RedrawPane(pane, c.mode);
        EXPECT_EQ(host.localOutput, c.bytes) << "mode " << c.mode;
        EXPECT_TRUE(host.CallsNamed("HostPutChar").empty());
        EXPECT_EQ(host.PacingDelays(), 0);
    }
}

}  // namespace
}  // namespace frundak
