// The screen optimiser shows the same picture as the plug-in's own output at every flush point: on the
// DOS screen model, and through the codec on a UTF-8 terminal. Whole runs of the plug-in (the chat in
// every letter style, wraps, scrolls, the help window, a file shown, the exit, the page dialogue) and
// small streams that each show one saving.
#include "codec/screen_optimizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/dos_screen.h"
#include "flush_recorder.h"
#include "screen_model.h"
#include "terminal_screen.h"
#include "test_host.h"

namespace frundak::console {
namespace {

using testing::FlushRecorder;
using testing::OutputPiece;
using testing::ScreenModel;
using testing::Side;
using testing::TestHost;

// Escapes and control bytes made readable for a failure message.
std::string Visible(std::string_view bytes) {
    std::string out;
    for (unsigned char byte : bytes) {
        if (byte == 0x1B) {
            out += "\\e";
        } else if (byte < 0x20) {
            out += "^" + std::string(1, static_cast<char>(byte + 0x40));
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// What a person sees differ in: the first cell, or the cursor; empty when the screens agree.
template <typename Screen>
std::string Difference(const Screen& plain, const Screen& optimised) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (plain.Glyph(column, row) != optimised.Glyph(column, row) ||
                plain.Colour(column, row) != optimised.Colour(column, row) ||
                plain.Background(column, row) != optimised.Background(column, row)) {
                return "cell (" + std::to_string(column) + ", " + std::to_string(row) + ") on row \"" +
                       plain.Row(row) + "\" / \"" + optimised.Row(row) + "\"";
            }
        }
    }
    const auto a = plain.Cursor();
    const auto b = optimised.Cursor();
    if (a.column != b.column || a.row != b.row) {
        return "cursor (" + std::to_string(a.column) + ", " + std::to_string(a.row) + ") / (" +
               std::to_string(b.column) + ", " + std::to_string(b.row) + ")";
    }
    return "";
}

// One screen fed both ways: the plug-in's bytes as they are, and through the optimiser; each through the
// codec as a node sends them, to a code page 437 caller's DOS screen and to a UTF-8 terminal.
class TwoWays {
public:
    void Piece(const OutputPiece& piece, bool foreignThroughOptimiser) {
        Plain(piece.bytes);
        std::string out;
        if (piece.foreign && !foreignThroughOptimiser) {
            optimizer.FlushPoint(out);
            out += piece.bytes;
            optimizer.Forget();
        } else {
            optimizer.Feed(piece.bytes, out);
            optimizer.FlushPoint(out);
        }
        Optimised(out);
    }
    void Plain(std::string_view bytes) {
        Render(bytes, plainCp437, plainDos, plainUtf8Codec, plainUtf8);
        plainBytes += WireLength(bytes);
    }
    void Optimised(std::string_view bytes) {
        Render(bytes, optimisedCp437, optimisedDos, optimisedUtf8Codec, optimisedUtf8);
        optimisedBytes += WireLength(bytes);
    }
    // A character written at the cursor on both: shows the pen in force as well.
    void Probe() {
        Plain("#");
        std::string out;
        optimizer.Feed("#", out);
        optimizer.FlushPoint(out);
        Optimised(out);
    }
    std::string Difference() const {
        std::string dos = frundak::console::Difference(plainDos, optimisedDos);
        if (!dos.empty()) return "DOS screen: " + dos;
        std::string utf8 = frundak::console::Difference(plainUtf8, optimisedUtf8);
        return utf8.empty() ? "" : "UTF-8 terminal: " + utf8;
    }

    ScreenOptimizer optimizer;
    std::size_t plainBytes = 0;
    std::size_t optimisedBytes = 0;

private:
    static void Render(std::string_view bytes, DosScreenCodec& cp437, ScreenModel& dos,
                       DosScreenCodec& utf8Codec, e2e::TerminalScreen& utf8) {
        std::string encoded;
        cp437.Encode(bytes, encoded);
        dos.Feed(encoded);
        encoded.clear();
        utf8Codec.Encode(bytes, encoded);
        utf8.Feed(encoded);
    }

    DosScreenCodec plainCp437{Charset::Cp437};
    DosScreenCodec optimisedCp437{Charset::Cp437};
    ScreenModel plainDos;
    ScreenModel optimisedDos;
    DosScreenCodec plainUtf8Codec{Charset::Utf8};
    DosScreenCodec optimisedUtf8Codec{Charset::Utf8};
    e2e::TerminalScreen plainUtf8;
    e2e::TerminalScreen optimisedUtf8;
};

// Feeds every piece both ways and compares after each; the first difference, or empty.
std::string CompareAtEveryFlush(const std::vector<OutputPiece>& pieces, bool foreignThroughOptimiser,
                                std::size_t* plainBytes = nullptr, std::size_t* optimisedBytes = nullptr) {
    auto both = std::make_unique<TwoWays>();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        both->Piece(pieces[i], foreignThroughOptimiser);
        if (std::string difference = both->Difference(); !difference.empty())
            return "after piece " + std::to_string(i) + " of " + std::to_string(pieces.size()) + ": " +
                   difference;
    }
    if (plainBytes != nullptr) *plainBytes = both->plainBytes;
    if (optimisedBytes != nullptr) *optimisedBytes = both->optimisedBytes;
    both->Probe();
    std::string difference = both->Difference();
    return difference.empty() ? "" : "the pen at the end: " + difference;
}

// --- one saving at a time ---

struct Stream {
    const char* name;
    std::vector<OutputPiece> pieces;  // each ends at a flush point
    std::size_t wireBytes;            // what the optimiser sends, line feeds as CR LF
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const Stream& c, std::ostream* out) { *out << c.name; }

class SmallStream : public ::testing::TestWithParam<Stream> {};

TEST_P(SmallStream, ShowsThePlainPictureInTheShortestForm) {
    TwoWays both;
    std::size_t wire = 0;
    std::string sent;
    for (const OutputPiece& piece : GetParam().pieces) {
        std::string out;
        if (piece.foreign) {
            both.optimizer.FlushPoint(out);
            out += piece.bytes;
            both.optimizer.Forget();
        } else {
            both.optimizer.Feed(piece.bytes, out);
            both.optimizer.FlushPoint(out);
        }
        wire += WireLength(out);
        sent += out + "|";
        both.Plain(piece.bytes);
        both.Optimised(out);
        EXPECT_EQ(both.Difference(), "") << "after \"" << piece.bytes << "\"";
    }
    both.Probe();
    EXPECT_EQ(both.Difference(), "") << "the pen at the end";
    EXPECT_EQ(wire, GetParam().wireBytes) << Visible(sent);
}

// Every stream starts with a clear, which makes the cursor known (4 bytes).
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallStream,
    ::testing::Values(
        Stream{"AMoveToWhereTheCursorIsSendsNothing", {{"\x1b[2J\x1b[5;10Hab"}, {"\x1b[5;12H"}}, 4 + 7 + 2},
        Stream{"AColourSetAgainIsNotSent", {{"\x1b[2J\x1b[0;31m\x1b[0;31mA\x1b[0;31mB"}}, 4 + 7 + 2},
        Stream{"ColoursInARowAreOneSequence", {{"\x1b[2J\x1b[1;32m\x1b[0;34m\x1b[1;36mX"}}, 4 + 9 + 1},
        Stream{"OnlyTheChangedAttributeIsSent",
               {{"\x1b[2J\x1b[0;36mA\x1b[1;36mB\x1b[1;33mC"}},
               4 + 7 + 1 + 4 + 1 + 5 + 1},
        Stream{"HostColourBytes",
               {{"\x0c\x01"
                 "A\x01"
                 "B\x09"
                 "C"}},
               4 + 7 + 1 + 1 + 4 + 1},
        Stream{"BackspacesForAShortStepBack", {{"\x1b[2Jabc"}, {"\x1b[1;2H"}}, 4 + 3 + 2},
        Stream{"CarriageReturnForColumnOne", {{"\x1b[2Jabc"}, {"\x1b[1;1H"}}, 4 + 3 + 1},
        // The optimiser counts the columns it sent without the moves and sends no more backspaces than
        // that count lets through: here it counts 79 + 1 and wraps.
        Stream{"NoBackspacesPastTheColumnsCountedWithoutTheMoves",
               {{"\x1b[2J" + std::string(79, 'a') + "\x1b[5;10Hx"}, {"\x1b[5;10Hy"}},
               4 + 79 + 7 + 1 + 3 + 1},
        Stream{"ARelativeMoveWithACount", {{"\x1b[2J\x1b[1;40H"}}, 4 + 5},
        Stream{"ALineFeedForTheNextRow", {{"\x1b[2Jab"}, {"\x1b[2;1H"}}, 4 + 2 + 2},
        Stream{"UpAndAcross", {{"\x1b[2J\x1b[10;10Hab"}, {"\x1b[8;12H"}}, 4 + 8 + 2 + 4},
        Stream{"CellsWrittenAgainInsteadOfAMove",
               {{"\x1b[2J\x1b[0mabcd"}, {"\x1b[1;1H"}, {"\x1b[1;3H"}},
               4 + 4 + 4 + 1 + 2},
        Stream{"TheSameCharacterInTheSameColourIsLeftOut",
               {{"\x1b[2J\x1b[0;31mab"}, {"\x1b[1;1H\x1b[0;31mab"}},
               4 + 7 + 2},
        Stream{"ADifferentColourIsWritten",
               {{"\x1b[2J\x1b[0;31mab"}, {"\x1b[1;1H\x1b[0;32mab"}},
               4 + 7 + 2 + 1 + 5 + 2},
        Stream{"ColumnEightyWrapsAtOnce",
               {{"\x1b[2J\x1b[0m\x1b[1;80HX"}, {"Y"}, {"\x1b[1;80HX\x1b[2;2H"}},
               4 + 4 + 5 + 1 + 1},
        Stream{"ALineFeedOnTheLastRowScrolls", {{"\x1b[2Jtop\x1b[25;1Hbottom\nnext"}}, 4 + 3 + 5 + 6 + 2 + 4},
        Stream{"WrittenCellsMoveUpWithAScroll",
               {{"\x1b[2J\x1b[0m\x1b[25;79Hxy"}, {"\x1b[24;79Hxy"}, {"\x1b[25;79Hxy"}},
               4 + 8 + 4 + 2 + 5 + 2},
        Stream{"AnEraseTakesThePen",
               {{"\x1b[2J\x1b[0;44m"}, {"\x1b[0;37m\x1b[0;44m\x1b[3;1H\x1b[K"}},
               4 + 7 + 4 + 3},
        // Erased cells are no longer known: the same characters written there again are sent; the
        // cells an erase left alone are not.
        Stream{"AnEraseToTheRowsEndKeepsTheCellsBefore",
               {{"\x1b[2J\x1b[0mabcd"}, {"\x1b[1;3H\x1b[K"}, {"\x1b[1;1Habcd"}},
               4 + 4 + 4 + 2 + 3 + 2},
        Stream{"AnEraseToTheRowsStartForgetsTheCellsUpToTheCursor",
               {{"\x1b[2J\x1b[0mabcd"}, {"\x1b[1;3H\x1b[1K"}, {"\x1b[1;1Habcd"}},
               4 + 4 + 4 + 2 + 4 + 1 + 3 + 1},
        Stream{"AnEraseOfTheWholeRowForgetsItsCells",
               {{"\x1b[2J\x1b[0mabcd"}, {"\x1b[1;3H\x1b[2K"}, {"\x1b[1;1Habcd"}},
               4 + 4 + 4 + 2 + 4 + 1 + 4},
        // After an unknown sequence only what the output sets again is known: bright off is SGR 22.
        Stream{"BrightOffAloneWhereTheOtherColoursAreUnknown",
               {{"\x1b[2J\x1b[1;31mA\x1b[2L\x1b[22mB"}},
               4 + 7 + 1 + 4 + 5 + 1},
        Stream{"AnUnknownSequencePassesAndThePositionIsSentAgain",
               {{"\x1b[2J\x1b[5;5H\x1b[2L\x1b[5;5Hx"}},
               4 + 6 + 4 + 6 + 1},
        Stream{"AfterForeignOutputNothingIsAssumed",
               {{"\x1b[2J\x1b[0;31m\x1b[3;3Hx"},
                {"\x1b[0;32m\x1b[10;10Hforeign", true},
                {"\x1b[0;31m\x1b[3;4Hy"}},
               4 + 6 + 7 + 1 + 22 + 6 + 7 + 1},
        Stream{"AModeChangeLeavesItOutOfTheWay",
               {{"\x1b[2J\x1b[?7l\x1b[1;80Hab"}, {"\x1b[1;1H\x1b[1;1H"}},
               4 + 5 + 7 + 2 + 12},
        Stream{"SplitSequences", {{"\x1b[2J\x1b"}, {"[3;"}, {"4Hx\x1b[0;3"}, {"1my"}}, 4 + 6 + 1 + 7 + 1},
        Stream{"BrokenOffSequencesAreDroppedAsTheCodecDropsThem",
               {{"\x1b[2J\x1b[3\nx\x1b"
                 "7y\x1b[12345678901234567890123456789012345z"}},
               4 + 2 + 1 + 1 + 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScreenOptimizerWithoutAnsi, PassesTheOutputAsItIs) {
    ScreenOptimizer optimizer(false);
    const std::string in = "\x1b[2J\x1b[1;1Hab\x1b[1;1H\x1b[0;31m\x1b[0;31m";
    std::string out;
    optimizer.Feed(in, out);
    optimizer.FlushPoint(out);
    EXPECT_EQ(out, in);
}

// --- whole runs of the plug-in ---

std::map<std::string, std::string> Settings() {
    std::map<std::string, std::string> settings = testing::SampleColours();
    settings.insert({
        {"Gravok1", "SysOp"},
        {"Gravok2", "The Gravok"},
        {"Greet", "Hello! What can I do for you?"},
        {"delay", "1"},
        {"pagelen", "3"},
        {"reason", "Why would you like to chat?"},
        {"paging", "Paging the sysop..."},
        {"nosys", "The sysop is away."},
        {"msg", "Leave a message? (Y/N)"},
        {"chars", "At least five characters, please."},
    });
    return settings;
}

// Longer than a pane's line, so that words wrap; with Enters, so that the pane scrolls.
constexpr char kLongLine[] =
    "Hello sysop, I NEED help with the file area (v2.1): downloads [keep] failing at 1200 baud, "
    "\x82t\xe9 \x9b 99%!";

void TypeInEveryStyle(TestHost& host) {
    for (int style = 1; style <= 5; ++style) {
        host.Caller(kLongLine);
        host.Local("ok\rsure thing\r");
        host.Caller("\r1\r2\r3\r4\r5\r6\r7\r8\r9\r");
        host.Local("\b\bx");
        host.Caller("\t");  // the next style; both panes are drawn again
    }
}

void ChatWithCommands(TestHost& host) {
    host.Caller("hi there\r");
    host.Local("\x1a");  // CTRL-Z: the help window, for the sysop only
    host.Local(" ");
    host.Local("\x13");  // CTRL-S: the other name
    host.Local("\x15");  // CTRL-U: typing into the caller's pane
    host.Local("as you");
    host.Local("\x15");
    host.Caller("\x03");  // CTRL-C
    host.Caller("again");
    host.Local("\x12");  // CTRL-R
    host.Local("\x1b");  // the exit animation
}

// A CTRL-T file: colours, moves and a clear of its own, which the optimiser never sees.
constexpr char kAnsiFile[] =
    "\x1b[2J\x1b[1;33;44mANSI\x1b[0m art\x1b[5;10H\x1b[5m\xdb\xdb\x1b[0;31m\r\nred\x1b[3Cgap\x1b[K"
    "\x1b[25;78Hend of it";

void ShowAnsiFile(TestHost& host) {
    host.Local("before\r");
    host.Local("\x14");  // CTRL-T
    host.Local("art.ans\r");
    host.onMenuFunction = [&host](int number, const char*) {
        if (number == HostFunctionShowFile) host.Output(kAnsiFile);
    };
    host.Local("after");
    host.Local("\x1b");
}

void PageUnanswered(TestHost& host) {
    host.Caller("I would like to chat\r");
    host.Caller("n");
}

void PageReasonTooShort(TestHost& host) { host.Caller("shrt\r"); }

void PageTaken(TestHost& host) {
    host.music = {0, 'C'};
    host.Caller("a reason long enough\r");
    host.Caller("now we chat");
    host.Local("\x1b");
}

struct Run {
    const char* name;
    std::vector<std::string> args;
    int style;
    std::function<void(TestHost&)> script;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const Run& c, std::ostream* out) { *out << c.name; }

class WholeRun : public ::testing::TestWithParam<std::tuple<Run, Side>> {};

// A file shown is tried both ways: around the optimiser (which then forgets) and through it.
TEST_P(WholeRun, ShowsThePlainPictureAtEveryFlushInFewerBytes) {
    const auto& [run, side] = GetParam();
    TestHost host;
    host.SetUser("Jo Caller");
    host.ini = Settings();
    host.ini["default"] = std::to_string(run.style);
    FlushRecorder recorder(host);
    run.script(host);
    host.Run(run.args);

    const std::vector<OutputPiece> pieces = recorder.Pieces(side);
    const bool anyForeign =
        std::any_of(pieces.begin(), pieces.end(), [](const auto& piece) { return piece.foreign; });
    for (bool foreignThroughOptimiser : {false, true}) {
        if (foreignThroughOptimiser && !anyForeign) break;
        std::size_t plain = 0, optimised = 0;
        EXPECT_EQ(CompareAtEveryFlush(pieces, foreignThroughOptimiser, &plain, &optimised), "")
            << (foreignThroughOptimiser ? "the file through the optimiser" : "the file around it");
        EXPECT_LT(optimised, plain);
    }
}

const Run kRuns[] = {
    {"TypingStartingInStyle1", {"frundak"}, 1, TypeInEveryStyle},
    {"TypingStartingInStyle2", {"frundak"}, 2, TypeInEveryStyle},
    {"CommandsHelpAndExit", {"frundak"}, 4, ChatWithCommands},
    {"AnsiFileShown", {"frundak"}, 1, ShowAnsiFile},
    {"PageUnanswered", {"frundak", "page"}, 1, PageUnanswered},
    {"PageReasonTooShort", {"frundak", "page"}, 1, PageReasonTooShort},
    {"PageTakenIntoTheChat", {"frundak", "page"}, 3, PageTaken},
};

INSTANTIATE_TEST_SUITE_P(Runs, WholeRun,
                         ::testing::Combine(::testing::ValuesIn(kRuns),
                                            ::testing::Values(Side::Caller, Side::Local)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Side::Caller ? "ToTheCaller" : "ToTheSysop");
                         });

}  // namespace
}  // namespace frundak::console
