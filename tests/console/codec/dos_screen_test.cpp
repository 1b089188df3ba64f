// The DOS screen codec from bytes to bytes (golden cases), and its effect on a real terminal's screen.
#include "codec/dos_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "terminal_screen.h"

namespace frundak::console {
namespace {

struct Golden {
    const char* name;
    std::string in;
    std::string out;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const Golden& c, std::ostream* out) { *out << c.name; }

std::string Encode(DosScreenCodec& codec, std::string_view in) {
    std::string out;
    codec.Encode(in, out);
    return out;
}

class Utf8Golden : public ::testing::TestWithParam<Golden> {};

TEST_P(Utf8Golden, TranslatesForAUtf8Terminal) {
    DosScreenCodec codec(Charset::Utf8);
    EXPECT_EQ(Encode(codec, GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Golden,
    ::testing::Values(Golden{"Ascii", "Hello", "Hello"}, Golden{"BoxCharacters", "\xda\xc4\xbf\xb3", "┌─┐│"},
                      Golden{"ShadesAndBlocks", "\xb0\xb1\xb2\xdb", "░▒▓█"},
                      Golden{"LineFeedStartsTheNextRow", "a\nb", "a\r\nb"},
                      Golden{"ClearHomes", "\x1b[2J", "\x1b[2J\x1b[H"},
                      Golden{"FormFeedClears", "\x0c", "\x1b[2J\x1b[H"},
                      Golden{"HostRedIsBrightRed", "\x01", "\x1b[0;91;40m"},
                      Golden{"HostWhite", "\x07", "\x1b[0;97;40m"},
                      Golden{"HostResetIsGreyOnBlack", "\x09", "\x1b[0;37;40m"},
                      Golden{"ResetIsExplicit", "\x1b[0m", "\x1b[0;37;40m"},
                      Golden{"EmptyResetIsExplicit", "\x1b[m", "\x1b[0;37;40m"},
                      Golden{"PcBlue", "\x1b[0;34m", "\x1b[0;34;40m"},
                      Golden{"DarkGreyIsBrightBlack", "\x1b[1;30m", "\x1b[0;90;40m"},
                      Golden{"BoldKeepsTheColour", "\x1b[0;36m\x1b[1m", "\x1b[0;36;40m\x1b[0;96;40m"},
                      Golden{"Background", "\x1b[44m", "\x1b[0;37;44m"},
                      Golden{"CursorMovesPass", "\x1b[3;5H\x1b[2C\x1b[K", "\x1b[3;5H\x1b[2C\x1b[K"},
                      Golden{"PrivateSequencesAreDropped", "\x1b[?1049h", ""},
                      Golden{"NumbersPastTheTwoUsedAreLeftOut",
                             "\x1b[3;5;7;9H\x1b[1;;K\x1b[;;;;;;;;;;;;;;;;;;;4C", "\x1b[3;5H\x1b[1;K\x1b[;C"},
                      Golden{"MalformedPositionIsDropped", "\x1b[3;-5H", ""},
                      Golden{"DeviceQueriesAreDropped", "\x1b[6n", ""},
                      Golden{"OtherEscapesAreDropped",
                             "\x1b"
                             "cX",
                             "X"},
                      Golden{"OtherControlBytesShowNothing", "\x0e\x10\x1a", ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DosScreenCodec, SendsCodePage437AsItIsToABbsTerminal) {
    DosScreenCodec codec(Charset::Cp437);
    EXPECT_EQ(Encode(codec, "\xda\xc4\xb3\xff"), "\xda\xc4\xb3\xff");
    EXPECT_EQ(Encode(codec, "a\nb"), "a\r\nb");
    EXPECT_EQ(Encode(codec,
                     "\x01"
                     "x"
                     "\x09"),
              "\x1b[1;31mx\x1b[0m");
    EXPECT_EQ(Encode(codec, "\x1b[0;34m\x1b[2J"), "\x1b[0;34m\x1b[2J\x1b[H");
    EXPECT_EQ(Encode(codec, "\x1b[1;80HXY"), "\x1b[1;80HXY");  // the terminal wraps by itself
}

// A backspace is dropped in column 1 only, and the column follows the moves for either terminal.
TEST(DosScreenCodec, DropsABackspaceOnlyInColumnOne) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\x1b[;5H\b", "\x1b[;5H\b"},  // an empty row number, column 5
        {"\x1b[2J\x1b[5;5H\b", "\b"},  // after a clear in column 1, then moved
        {"abc\x1b[3D\b", "\x1b[3D"},   // moved back to column 1
        {"\x1b[1;9H\x1b[s\r\x1b[u\b", "\x1b[u\b"},
        {"\x1b[4G\b\b\b\b", "\x1b[4G\b\b\b"},
        {"\b", ""},
    };
    for (Charset charset : {Charset::Cp437, Charset::Utf8}) {
        for (const Case& c : cases) {
            DosScreenCodec codec(charset);
            const std::string out = Encode(codec, c.in);
            EXPECT_TRUE(out.ends_with(c.out)) << c.in << " gave " << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\b'),
                      std::count(c.out, c.out + std::strlen(c.out), '\b'))
                << c.in;
        }
    }
}

TEST(DosScreenCodec, DropsEverySequenceForAPlainTerminal) {
    DosScreenCodec codec(Charset::Cp437, false);
    EXPECT_EQ(Encode(codec, "\x1b[1;31mhi\x1b[2J\x01!\x09"), "hi!");
    EXPECT_EQ(Encode(codec, "\x0cNo\n"), "\x0cNo\r\n");
}

TEST(DosScreenCodec, TakesSequencesSplitAcrossWrites) {
    DosScreenCodec whole(Charset::Utf8);
    DosScreenCodec split(Charset::Utf8);
    const std::string text = "\x1b[1;34m\xc4\x1b[2J\x1b[10;79HAB";
    std::string pieces;
    for (char byte : text) pieces += Encode(split, std::string_view(&byte, 1));
    EXPECT_EQ(pieces, Encode(whole, text));
}

TEST(DosScreenCodec, ReportsAClearOnce) {
    DosScreenCodec codec(Charset::Utf8);
    Encode(codec, "x\x0c");
    EXPECT_TRUE(codec.TakeCleared());
    EXPECT_FALSE(codec.TakeCleared());
}

// The caller's codec sends a colour change as what changed since the colours it sent last.
TEST(DosScreenCodec, SendsWhatChangedWithRelativeColours) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\x1b[1;30mA\x1b[0;37mB\x1b[1;37mC", "\x1b[0;90;40mA\x1b[37mB\x1b[97mC"},  // the fade of a key
        {"\x1b[0;31m\x1b[44mx", "\x1b[0;31;40m\x1b[44mx"},
        {"\x1b[0;32mx\x1b[0;32my", "\x1b[0;32;40mxy"},  // nothing changed, nothing sent
        {"\x1b[0;32m\x1b[5mx\x1b[0;32my", "\x1b[0;32;40m\x1b[5mx\x1b[0;32;40my"},  // blink off: all again
        {"\x1b[7mx\x1b[0;33mx", "\x1b[0;7;37;40mx\x1b[0;33;40mx"},                 // reverse off too
    };
    for (const Case& c : cases) {
        DosScreenCodec codec(Charset::Utf8);
        codec.SetRelativeColours(true);
        EXPECT_EQ(Encode(codec, c.in), c.out) << c.in;
    }
}

TEST(DosScreenCodec, SendsAllColoursAgainOnceTheyAreForgotten) {
    DosScreenCodec codec(Charset::Utf8);
    codec.SetRelativeColours(true);
    Encode(codec, "\x1b[0;36m");
    codec.ForgetColours();  // a file shown past the codec set colours of its own
    EXPECT_EQ(Encode(codec, "\x1b[1m"), "\x1b[0;96;40m");
    codec.SetCharset(Charset::Cp437);
    codec.SetCharset(Charset::Utf8);
    EXPECT_EQ(Encode(codec, "\x1b[44m"), "\x1b[0;96;44m");
}

// What the sysop sees: the codec's output on a real terminal.
struct ShownScreen {
    void Show(std::string_view bytes) { screen.Feed(Encode(codec, bytes)); }
    DosScreenCodec codec{Charset::Utf8};
    e2e::TerminalScreen screen;
};

TEST(DosScreenOnATerminal, WrapsAtOnceWhenColumn80IsWritten) {
    ShownScreen shown;
    shown.Show("\x1b[1;79HAB\r\nC");  // DOS: B wraps at once, the CR LF makes an empty row
    EXPECT_EQ(shown.screen.Glyph(79, 1), "A");
    EXPECT_EQ(shown.screen.Glyph(80, 1), "B");
    EXPECT_EQ(shown.screen.Row(2), "");
    EXPECT_EQ(shown.screen.Row(3), "C");
}

TEST(DosScreenOnATerminal, FollowsTheColumnThroughCursorMoves) {
    ShownScreen shown;
    shown.Show(
        "\x1b[5;70H\x1b[9C"
        "XY");  // column 79 after the move: X at 79, Y at 80, wrap
    shown.Show("Z");
    EXPECT_EQ(shown.screen.Glyph(80, 5), "Y");
    EXPECT_EQ(shown.screen.Glyph(1, 6), "Z");
    shown.Show(
        "\x1b[7;80H\x1b[3D"
        "Q");  // back to 77: no wrap
    EXPECT_EQ(shown.screen.Glyph(77, 7), "Q");
    EXPECT_EQ(shown.screen.Cursor(), (e2e::Cell{78, 7}));
}

TEST(DosScreenOnATerminal, HomesTheCursorOnAClearAndStartsRowsAtColumnOne) {
    ShownScreen shown;
    shown.Show("\x1b[10;10Hx\x0cTop\nNext");
    EXPECT_EQ(shown.screen.Row(1), "Top");
    EXPECT_EQ(shown.screen.Row(2), "Next");
    EXPECT_EQ(shown.screen.Row(10), "");
}

TEST(DosScreenOnATerminal, ShowsAResetAsLightGreyOnBlackWhateverTheTheme) {
    ShownScreen shown;
    shown.Show("\x1b[1;33mY\x1b[0mg\x1b[1;30md");
    EXPECT_EQ(shown.screen.Colour(1, 1), 14);
    EXPECT_EQ(shown.screen.Colour(2, 1), 7);
    EXPECT_FALSE(shown.screen.DefaultForeground(2, 1));
    EXPECT_EQ(shown.screen.Background(2, 1), 0);
    EXPECT_EQ(shown.screen.Colour(3, 1), 8);
}

// Relative colours make the same picture as whole ones: every cell of a run of colour changes.
TEST(DosScreenOnATerminal, ShowsTheSameColoursWithRelativeColours) {
    const std::string changes =
        "\x1b[0;33mYe\x1b[1mYE\x1b[44mBg\x1b[0mre\x1b[1;30mdk\x1b[37mlt\x1b[1;37mwh\x1b[5;31mbl"
        "\x1b[0;7;32mrv\x1b[0;1;35;42mpg\x1b[0;35mmg\x1b[m";
    ShownScreen whole, relative;
    relative.codec.SetRelativeColours(true);
    whole.Show(changes + "end");
    relative.Show(changes + "end");
    for (int column = 1; column <= 30; ++column) {
        EXPECT_EQ(relative.screen.Glyph(column, 1), whole.screen.Glyph(column, 1)) << column;
        EXPECT_EQ(relative.screen.Colour(column, 1), whole.screen.Colour(column, 1)) << column;
        EXPECT_EQ(relative.screen.Background(column, 1), whole.screen.Background(column, 1)) << column;
        EXPECT_EQ(relative.screen.DefaultForeground(column, 1), whole.screen.DefaultForeground(column, 1));
    }
}

}  // namespace
}  // namespace frundak::console
