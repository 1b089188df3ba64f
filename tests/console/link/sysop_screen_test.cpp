// The node's copy of the sysop's screen: its Paint, shown on a fresh terminal, is the screen that the
// original output shows there, cell for cell; and the output that follows a Paint goes on as it would
// have on the terminal that saw everything.
#include "link/sysop_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "codec/dos_screen.h"
#include "flush_recorder.h"
#include "terminal_screen.h"

namespace frundak::console::link {
namespace {

constexpr char kConsoleSetup[] = "\x1b[1;24r";  // what a console's terminal gets before the output

// A terminal that saw the whole DOS output, as the sysop's console translates it.
void ShowDos(e2e::TerminalScreen& terminal, DosScreenCodec& codec, std::string_view dos) {
    std::string out;
    codec.Encode(dos, out);
    terminal.Feed(out);
}

void ExpectSameCells(const e2e::TerminalScreen& expected, const e2e::TerminalScreen& actual,
                     const char* what) {
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(actual.Glyph(column, row), expected.Glyph(column, row))
                << what << " at " << column << "," << row << "\n"
                << actual.Text();
            ASSERT_EQ(actual.Colour(column, row), expected.Colour(column, row))
                << what << " at " << column << "," << row;
            ASSERT_EQ(actual.Background(column, row), expected.Background(column, row))
                << what << " at " << column << "," << row;
            ASSERT_EQ(actual.DefaultForeground(column, row), expected.DefaultForeground(column, row))
                << what << " at " << column << "," << row;
        }
    }
    EXPECT_EQ(actual.Cursor(), expected.Cursor()) << what;
}

std::string Lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\n";
    return text;
}

struct Case {
    const char* what;
    std::string dos;
};

const Case kCases[] = {
    {"nothing printed", ""},
    {"plain text and a cursor left mid-row", "hello\r\nworld"},
    {"colours, bright, backgrounds, blink and reverse",
     "\x1b[0;31mred\x1b[1;32;44mbright green on blue\x1b[5mblink\x1b[0;7mreverse\x1b[0m plain"},
    {"the host's control bytes", "\x01red \x07white\x09 grey \x0c\x03yellow after a clear"},
    {"code page 437 glyphs", "\xC9\xCD\xBB \x01\x02 \xB0\xB1\xB2\xDB \x8E\x99\x9A \x7F"},
    {"a line that fills column 80 wraps at once", std::string(80, '=') + "next" + std::string(170, '-')},
    {"cursor moves and a colour left in force", "\x1b[10;20Hthere\x1b[5;70H\x1b[1;33;41mon red\x1b[2;3H"},
    {"rows 1..24 scroll and row 25 stays", "\x1b[25;1H\x1b[0;30;47mstatus line\x1b[1;1H\x1b[0m" + Lines(40)},
    {"the bottom-right cell", "\x1b[25;79H\x1b[1;36mAB"},
    {"an erase of a line and of the screen's rest", Lines(10) + "\x1b[3;4H\x1b[K\x1b[6;1H\x1b[44m\x1b[K"},
};

TEST(SysopScreenPaint, ShowsTheScreenTheOutputShowedCellForCell) {
    for (const Case& c : kCases) {
        SysopScreen screen;
        screen.Feed(c.dos);

        e2e::TerminalScreen expected;
        DosScreenCodec codec(Charset::Utf8);
        expected.Feed(kConsoleSetup);
        ShowDos(expected, codec, c.dos);

        e2e::TerminalScreen painted;
        painted.Feed("\x1b[1;32mleft-over text from the list\x1b[20;30H");
        painted.Feed(screen.Paint());
        ExpectSameCells(expected, painted, c.what);
    }
}

// A console that attaches: the painted screen, then the node's state and the live output through the
// console's own copy, as the console writes them to its terminal.
void ShowAttached(e2e::TerminalScreen& console, const SysopScreen& node, std::string_view rest) {
    const std::string paint = node.Paint();
    console.Feed(paint);
    SysopScreen copy;
    copy.FeedTerminal(paint);
    std::string out;
    copy.Feed(node.DosState(), &out);
    copy.Feed(rest, &out);
    console.Feed(out);
}

// A console attached from the start.
void ShowWhole(e2e::TerminalScreen& console, std::string_view dos) {
    SysopScreen copy;
    std::string out;
    copy.Feed(dos, &out);
    console.Feed(kConsoleSetup);
    console.Feed(out);
}

TEST(SysopScreenPaint, TheOutputAfterAnAttachGoesOnAsOnTheTerminalThatSawItAll) {
    const std::string before = Lines(30) + "\x1b[12;40H\x1b[1;35;42mmagenta\x1b[";
    const std::string after = "44mon blue" + std::string(60, '#') + "\x1b[1mbright\x1b[s\x1b[3;3Hx\x1b[u" +
                              std::string(30, '*') + "\n\n" + Lines(5);
    for (std::size_t split = 0; split <= before.size(); split += 7) {
        const std::string first = before.substr(0, split);
        const std::string rest = before.substr(split) + after;
        SysopScreen node;
        node.Feed(first);
        e2e::TerminalScreen console;
        ShowAttached(console, node, rest);

        e2e::TerminalScreen expected;
        ShowWhole(expected, first + rest);
        ExpectSameCells(expected, console, ("attached after " + std::to_string(split) + " bytes").c_str());
    }
}

// CSI s and CSI u save and restore the cursor's place, and only that, as on a DOS screen: on the node's
// copy, on a console that saw it all, and on one that attached between the save and the restore.
TEST(SysopScreenPaint, SavesAndRestoresTheCursorAsADosScreenDoes) {
    struct SaveCase {
        const char* what;
        std::string before;  // up to the attach
        std::string after;
        e2e::Cell written;  // where the last character is
        const char* glyph;
        int colour;
        e2e::Cell cursor;
    };
    const SaveCase cases[] = {
        {"back after a move",
         "\x1b[5;10Hab\x1b[s\x1b[1;31m",
         "\x1b[10;10Hxy\x1b[uZ",
         {12, 5},
         "Z",
         12,
         {13, 5}},
        {"back to column 79 after a wrap", "\x1b[5;79H\x1b[s", "AB\x1b[uCD", {80, 5}, "D", 7, {1, 6}},
        {"a restore with nothing saved", "\x1b[0;32m\x1b[9;9H", "\x1b[uQ", {1, 1}, "Q", 2, {2, 1}},
    };
    for (const SaveCase& c : cases) {
        SysopScreen node;
        node.Feed(c.before);
        e2e::TerminalScreen attached;
        ShowAttached(attached, node, c.after);
        node.Feed(c.after);
        e2e::TerminalScreen painted;
        painted.Feed(node.Paint());
        e2e::TerminalScreen whole;
        ShowWhole(whole, c.before + c.after);
        for (const e2e::TerminalScreen* screen : {&painted, &whole, &attached}) {
            EXPECT_EQ(screen->Glyph(c.written.column, c.written.row), c.glyph) << c.what << "\n"
                                                                               << screen->Text();
            EXPECT_EQ(screen->Colour(c.written.column, c.written.row), c.colour) << c.what;
            EXPECT_EQ(screen->Cursor(), c.cursor) << c.what;
        }
    }
}

TEST(SysopScreenPaint, APaintedRowTakesBackWhatANoticeCovered) {
    SysopScreen screen;
    screen.Feed("\x1b[25;1H\x1b[1;33;44mNode 1  Anna  at the menu\x1b[5;10H\x1b[0;32mtyping");
    e2e::TerminalScreen terminal;
    terminal.Feed(screen.Paint());
    terminal.Feed("\x1b[25;1H\x1b[0;7mRead-only: another console holds the keyboard\x1b[5;16H\x1b[0;32m");

    terminal.Feed(screen.PaintRow(25));

    e2e::TerminalScreen expected;
    expected.Feed(screen.Paint());
    ExpectSameCells(expected, terminal, "after the row was painted again");
}

// Cells a clear left in colour are drawn as blanks in that colour, never as what lay beside them in
// memory.
TEST(SysopScreenPaint, ARowAColouredClearLeftPaintsAsBlanks) {
    SysopScreen screen;
    screen.Feed("\x1b[25;1HNode 1 at the menu\x1b[0;37;44m\x1b[2J");
    const std::string row = screen.PaintRow(25);
    e2e::TerminalScreen terminal;
    terminal.Feed(screen.Paint());
    terminal.Feed("\x1b[25;1Hcovered by a notice");
    terminal.Feed(row);
    EXPECT_EQ(terminal.Row(25), "");
    EXPECT_EQ(row.find_first_of("\x01\x02\x03\x04\x05\x06\x07\x08"), std::string::npos);
}

// A cursor sequence with more numbers than a terminal reads (a file shown may hold one) moves the
// cursor by its first two, on the node's copy and on the sysop's terminal.
TEST(SysopScreenPaint, TakesASequenceWithMoreNumbersThanATerminalReads) {
    SysopScreen screen;
    std::string out;
    screen.Feed("\x1b[3;5" + std::string(20, ';') + "Hx", &out);
    e2e::TerminalScreen painted;
    painted.Feed(screen.Paint());
    EXPECT_EQ(painted.Glyph(5, 3), "x");
    EXPECT_EQ(painted.Cursor(), (e2e::Cell{6, 3}));
    e2e::TerminalScreen live;
    live.Feed(kConsoleSetup);
    live.Feed(out);
    EXPECT_EQ(live.Glyph(5, 3), "x");
}

// The optimiser in front of the sysop's terminal: a chat in every letter style (typing on both sides,
// wraps, Enters that scroll a pane, the help window, the exit) shows there, after every flush, what
// the plain translation showed, in fewer bytes.
TEST(SysopScreenOptimised, ShowsWhatThePlainTranslationShowedInFewerBytes) {
    for (int style = 1; style <= 5; ++style) {
        frundak::testing::TestHost host;
        host.SetUser("Jo Caller");
        host.ini = frundak::testing::SampleColours();
        host.ini.insert({{"Gravok1", "SysOp"}, {"Greet", "Hello! What can I do for you?"}, {"delay", "1"}});
        host.ini["default"] = std::to_string(style);
        frundak::testing::FlushRecorder recorder(host);
        host.Caller(
            "Hello sysop, I NEED help with the file area (v2.1): downloads keep failing at 1200 baud\r");
        host.Caller("1\r2\r3\r4\r5\r6\r7\r");
        host.Local("ok\rsure thing\b\bx");
        host.Local("\x1a");  // CTRL-Z: the help window
        host.Local(" ");
        host.Local("\x1b");  // the exit animation
        host.Run({"frundak"});

        e2e::TerminalScreen plain, optimised;
        plain.Feed(kConsoleSetup);
        optimised.Feed(kConsoleSetup);
        DosScreenCodec codec(Charset::Utf8);
        SysopScreen screen;
        std::size_t plainBytes = 0, optimisedBytes = 0;
        const auto pieces = recorder.Pieces(frundak::testing::Side::Local);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string bytes;
            codec.Encode(pieces[i].bytes, bytes);
            plain.Feed(bytes);
            plainBytes += bytes.size();
            bytes.clear();
            screen.Feed(pieces[i].bytes, &bytes);
            optimised.Feed(bytes);
            optimisedBytes += bytes.size();
            const std::string what = "style " + std::to_string(style) + ", piece " + std::to_string(i);
            ExpectSameCells(plain, optimised, what.c_str());
            if (HasFailure()) return;
        }
        EXPECT_LT(optimisedBytes, plainBytes) << "style " << style;
    }
}

}  // namespace
}  // namespace frundak::console::link
