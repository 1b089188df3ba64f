// Styled text: the five font modes, the colour classes and the three output operations, seen on the
// screen model.
#include "screens/styled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chat/window.h"
#include "host/chat_config.h"
#include "host/host.h"
#include "paced_output.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

constexpr int32_t kDelay = 40;

// Distinct colours per class, none of them white, so white can only come from a font mode.
ChatConfig StyledConfig() {
    ChatConfig config;
    config.colorb = {9, 10, 11, 12, 13, 14, 3};  // classes 1..7 of the sysop pane
    config.colora = {1, 2, 4, 5, 6, 8, 12};      // classes 1..7 of the caller pane
    config.delay = kDelay;
    return config;
}

// The colour strings among the bytes: control sequences that end in "m".
int ColourStrings(const std::string& bytes) {
    int count = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && bytes[end] == 'm') ++count;
    }
    return count;
}

struct ModeCase {
    int16_t mode;
    const char* glyphs;        // what "hello7[" and the byte 0x82 show
    std::vector<int> colours;  // one per cell
    int pacingDelays;
};

// Typed "hello", a digit, a bracket and a byte above 0x7F, drawn as PutStyledChar draws typed keys.
TEST(PutStyledChar, ShowsEachFontModeInItsLettersAndColours) {
    const std::vector<int> byClass = {10, 10, 10, 10, 10, 11, 13, 3};
    const std::vector<int> white(8, 15);
    const std::vector<ModeCase> cases = {
        {1, "hello7[é", byClass, 0},
        {2, "hello7[é", white, 24},
        {3, "HeLLo7[é", {9, 10, 9, 9, 10, 11, 13, 3}, 0},
        {4, "╫Σ└└φ7[é", white, 24},
        {5, "HeLLo7[é", white, 24},
        {0, "hello7[é", byClass, 0},
        {6, "hello7[é", byClass, 0},
        {-1, "hello7[é", byClass, 0},
    };
    const std::string typed = "hello7[\x82";
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("font mode " + std::to_string(c.mode));
        TestHost host;
        const ChatConfig config = StyledConfig();
        for (std::size_t i = 0; i < typed.size(); ++i) {
            PutStyledChar(config, static_cast<int16_t>(i + 1), 3, static_cast<uint8_t>(typed[i]), c.mode,
                          kSysopSelector);
        }
        EXPECT_EQ(host.local.Row(3), c.glyphs);
        for (std::size_t i = 0; i < c.colours.size(); ++i) {
            EXPECT_EQ(host.local.Colour(static_cast<int>(i) + 1, 3), c.colours[i]) << "column " << i + 1;
        }
        EXPECT_EQ(host.PacingDelays(), c.pacingDelays);
        EXPECT_TRUE(std::all_of(host.spins.begin(), host.spins.end(),
                                [](uint64_t steps) { return steps == kDelay + 1; }));
        EXPECT_EQ(host.local.Cursor(), (testing::Position{9, 3}));
    }
}

TEST(PutStyledChar, FadesInDarkGreyThenLightGreyThenWhiteOnTheSameCell) {
    TestHost host;
    PutStyledChar(StyledConfig(), 7, 4, 'k', 2, kCallerSelector);
    EXPECT_EQ(host.localOutput,
              "\x1b[4;7H\x1b[1;30mk"
              "\x1b[4;7H\x1b[0;37mk"
              "\x1b[4;7H\x1b[1;37mk");
    EXPECT_EQ(host.PacingDelays(), 3);
}

TEST(PutStyledChar, EachFadeStepWaitsBeforeItsCharacterShows) {
    TestHost host;
    testing::PacedOutput paced(host);
    PutStyledChar(StyledConfig(), 7, 4, 'k', 4, kSysopSelector);
    ASSERT_EQ(paced.Delays(), 3);
    EXPECT_EQ(paced.Replay(0)->Char(7, 4), U' ') << "nothing shows before the first delay";
    EXPECT_EQ(paced.Replay(1)->Colour(7, 4), 8);
    EXPECT_EQ(paced.Replay(2)->Colour(7, 4), 7);
    EXPECT_EQ(host.local.Colour(7, 4), 15);
    EXPECT_EQ(host.local.Char(7, 4), U'k') << "mode 4 shows K as k";
}

struct SelectorCase {
    int selector;
    int colour;  // of a typed "a" in mode 1, with light red (12) current before
};

TEST(PutStyledChar, TakesTheSelectorsSetOrNoColourAtAll) {
    for (const SelectorCase& c :
         {SelectorCase{1, 10}, SelectorCase{2, 2}, SelectorCase{0, 12}, SelectorCase{3, 12}}) {
        SCOPED_TRACE("selector " + std::to_string(c.selector));
        TestHost host;
        SetColour(12);
        PutStyledChar(StyledConfig(), 5, 3, 'a', 1, c.selector);
        EXPECT_EQ(host.local.Char(5, 3), U'a');
        EXPECT_EQ(host.local.Colour(5, 3), c.colour);
        if (c.colour == 12) {
            EXPECT_EQ(ColourStrings(host.localOutput), 1) << "only the test's own";
        }
    }
}

TEST(StyleLetter, TreatsBothCasesAlikeAndLeavesEverythingButLettersAlone) {
    EXPECT_EQ(StyleLetter('p', 4), 'P');
    EXPECT_EQ(StyleLetter('P', 4), 'P');
    EXPECT_EQ(StyleLetter('s', 4), '$');
    EXPECT_EQ(StyleLetter('y', 5), 'y');
    EXPECT_EQ(StyleLetter('Y', 3), 'y');
    EXPECT_EQ(StyleLetter('k', 5), 'K');
    for (int16_t mode = -1; mode <= 6; ++mode) {
        for (uint8_t ch :
             {uint8_t{'1'}, uint8_t{' '}, uint8_t{'%'}, uint8_t{0x80}, uint8_t{0xE1}, uint8_t{0xFF}}) {
            EXPECT_EQ(StyleLetter(ch, mode), ch) << "mode " << mode << " byte " << int{ch};
        }
    }
}

TEST(ClassColour, SortsEveryByteIntoItsClass) {
    const ColourSet set = {1, 2, 3, 4, 5, 6, 7};
    const std::string brackets = "()<>[]{}";
    for (int value = 0; value < 256; ++value) {
        const auto ch = static_cast<uint8_t>(value);
        int expected = 6;
        if (ch >= 'A' && ch <= 'Z') expected = 1;
        if (ch >= 'a' && ch <= 'z') expected = 2;
        if (ch >= '0' && ch <= '9') expected = 3;
        if (ch == '.' || ch == ',') expected = 4;
        if (brackets.find(static_cast<char>(ch)) != std::string::npos) expected = 5;
        if (ch >= 0x80) expected = 7;
        EXPECT_EQ(ClassColour(ch, set), expected) << "byte " << value;
    }
}

struct PrintCase {
    int16_t mode;
    const char* text;
    const char* shown;
    int colourStrings;
};

// The colour string goes out only when the class colour changes; a space does not disturb it.
TEST(PrintStyled, SendsAColourOnlyWhenTheClassColourChanges) {
    const std::vector<PrintCase> cases = {
        {1, "aa bb", "aa bb", 1}, {3, "aa ee", "aa ee", 1}, {1, "ab.,", "ab.,", 2},
        {3, "hello", "HeLLo", 4}, {2, "aa bb", "aa bb", 1},  // the white of the mode, once
        {4, "hello", "╫Σ└└φ", 1}, {5, "hello", "HeLLo", 0},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in mode " + std::to_string(c.mode));
        TestHost host;
        PrintStyled(StyledConfig().colorb, c.text, c.mode);
        EXPECT_EQ(host.local.Row(1), c.shown);
        EXPECT_EQ(ColourStrings(host.localOutput), c.colourStrings);
    }
}

TEST(PrintStyled, ShowsTheColourOfEachClassAndWhiteInModesTwoAndFour) {
    TestHost host;
    const ColourSet set = StyledConfig().colorb;
    PrintStyled(set, "Ab1,(%\xb0", 1);
    EXPECT_EQ(host.local.ColourRuns(1, 1, 7), "1 9; 2 10; 3 11; 4 12; 5 13; 6 14; 7 3");
    MoveCursor(1, 2);
    PrintStyled(set, "Ab1", 4);
    EXPECT_EQ(host.local.Row(2), "ªß1");
    EXPECT_EQ(host.local.ColourRuns(2, 1, 3), "1-3 15");
}

TEST(PrintStyled, AFirstClassColourOfZeroSendsNoneAndModeFiveKeepsTheCurrentColour) {
    TestHost host;
    ColourSet set = StyledConfig().colorb;
    set[1] = 0;  // lower-case letters
    SetColour(12);
    PrintStyled(set, "ab", 1);
    SetColour(12);
    PrintStyled(set, "ab", 5);
    EXPECT_EQ(host.local.Row(1), "abaB");
    EXPECT_EQ(host.local.ColourRuns(1, 1, 4), "1-4 12");
    EXPECT_EQ(ColourStrings(host.localOutput), 2) << "only the two the test sent";
}

TEST(PrintStyled, PrintsPercentSignsAsTheyStand) {
    TestHost host;
    PrintStyled(StyledConfig().colorb, "100%s %d%%n", 1);
    EXPECT_EQ(host.local.Row(1), "100%s %d%%n");
    for (const auto& call : host.CallsNamed("HostPrintf"))
        EXPECT_EQ(call.args[0].find('%'), std::string::npos);
}

}  // namespace
}  // namespace frundak
