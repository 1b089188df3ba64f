// The frame lines and the pane titles, as the sysop sees them.
#include "screens/frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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

struct FrameRow {
    int row;
    const char* corners;  // the glyphs of columns 1 and 79
    const char* runs;     // the colour runs of columns 1..79 before a title is drawn
};

const FrameRow kFrameRows[] = {
    {2, "┌┐",
     "1-5 1; 6-12 9; 13-18 7; 19-21 15; 22-26 7; 27-32 9; 33-39 1; 40-45 9; 46 7; 47-48 15; 49-51 7; "
     "52-56 9; 57-60 1; 61-64 9; 65-68 7; 69-71 15; 72-75 7; 76-77 9; 78-79 1"},
    {12, "└┘",
     "1-2 1; 3-5 7; 6-9 15; 10-12 7; 13-18 9; 19-24 1; 25 9; 26 1; 27-29 9; 30-31 7; 32-33 15; 34-35 7; "
     "36-40 9; 41-44 1; 45-50 9; 51-53 7; 54-56 15; 57-59 7; 60-63 9; 64-68 1; 69-70 9; 71-73 7; 74-77 15; "
     "78-79 7"},
    {14, "┌┐",
     "1-10 1; 11-12 9; 13-17 7; 18-21 15; 22-26 7; 27-34 9; 35-39 1; 40-45 9; 46 7; 47-48 15; 49 7; "
     "50-54 9; 55-59 1; 60-64 9; 65-67 7; 68-71 15; 72-74 7; 75-76 9; 77-79 1"},
    {24, "└┘",
     "1-6 1; 7-8 9; 9-10 1; 11-12 9; 13-18 7; 19-21 15; 22-26 7; 27-32 9; 33-39 1; 40-45 9; 46 7; "
     "47-48 15; 49 7; 50-55 9; 56-59 1; 60-64 9; 65-67 7; 68-71 15; 72-74 7; 75-77 9; 78-79 1"},
};

// "1-5 1; 6 9" as the colour of each column; entry 0 is unused.
std::vector<int> ExpandRuns(const std::string& runs) {
    std::vector<int> colours(81, -1);
    std::istringstream in(runs);
    std::string run;
    while (std::getline(in, run, ';')) {
        int first = 0, last = 0, colour = 0;
        if (std::sscanf(run.c_str(), " %d-%d %d", &first, &last, &colour) != 3) {
            std::sscanf(run.c_str(), " %d %d", &first, &colour);
            last = first;
        }
        for (int column = first; column <= last; ++column) colours[column] = colour;
    }
    return colours;
}

// The title's first and last column (the brackets) for a name of the given length.
struct TitleSpan {
    int left, right;
};

TitleSpan SpanOf(int length) { return {40 - length / 2, 41 - length / 2 + length}; }

// Checks the frame line of a row: its characters and colours outside the title, column 80 empty.
void ExpectFrameAround(const TestHost& host, const FrameRow& frame, TitleSpan title) {
    std::vector<int> colours = ExpandRuns(frame.runs);
    std::string corners = frame.corners;
    for (int column = 1; column <= 79; ++column) {
        if (column >= title.left && column <= title.right) continue;
        std::string glyph = column == 1 ? corners.substr(0, 3) : column == 79 ? corners.substr(3) : "─";
        EXPECT_EQ(host.local.Glyph(column, frame.row), glyph) << "row " << frame.row << " column " << column;
        EXPECT_EQ(host.local.Colour(column, frame.row), colours[column])
            << "row " << frame.row << " column " << column;
        EXPECT_EQ(host.local.Background(column, frame.row), 0);
    }
    EXPECT_TRUE(host.local.IsBlank(frame.row, 80, 80)) << "row " << frame.row;
}

void ExpectTitle(const TestHost& host, int row, const std::string& name) {
    TitleSpan span = SpanOf(static_cast<int>(name.size()));
    EXPECT_EQ(host.local.Text(row, span.left, span.right), "[" + name + "]") << "row " << row;
    EXPECT_EQ(host.local.Colour(span.left, row), 8);
    EXPECT_EQ(host.local.Colour(span.right, row), 8);
    for (int column = span.left + 1; column < span.right; ++column) {
        EXPECT_EQ(host.local.Colour(column, row), 15) << "row " << row << " column " << column;
    }
}

TEST(DrawChatFrames, DrawsTheFourShadedLinesInTheirColoursAndNeverColumn80) {
    TestHost host;
    host.SetUser("");
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "");
    for (const FrameRow& frame : kFrameRows) ExpectFrameAround(host, frame, SpanOf(0));
    EXPECT_EQ(host.local.ColourRuns(12, 1, 79), kFrameRows[1].runs);
    EXPECT_EQ(host.local.ColourRuns(24, 1, 79), kFrameRows[3].runs);
}

TEST(DrawChatFrames, LeavesEveryOtherRowAsItWas) {
    TestHost host;
    ClearScreen();
    const std::string pattern(80, 'x');
    for (int row : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
        MoveCursor(1, static_cast<int16_t>(row));
        HostPrintf("%s", pattern.c_str());
    }
    DrawChatFrames(ChatConfig{}, "Sysop");
    for (int row : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
        EXPECT_EQ(host.local.Text(row), pattern) << "row " << row;
    }
    EXPECT_TRUE(host.local.IsBlank(25));
}

TEST(DrawChatFrames, PlacesTheCallerPaneTopLineByTwoLineFeeds) {
    TestHost host;
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Sysop");
    std::vector<std::string> texts;
    for (const testing::HostCall& call : host.CallsNamed("HostPrintf")) texts.push_back(call.args.back());
    auto bottom = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
        return text.starts_with("\xc0") && text.ends_with("\xd9\n");
    });
    ASSERT_NE(bottom, texts.end());
    ASSERT_GE(texts.end() - bottom, 3);
    EXPECT_EQ(bottom[1], "\n");
    EXPECT_TRUE(bottom[2].starts_with("\x1b[34m\xda")) << "the caller pane's top line follows at once";
}

struct TitleCase {
    std::string sysop, caller;
};

TEST(DrawChatFrames, CentresBothTitlesAndLeavesWhiteAfterTheCallerName) {
    const std::string longName = "Abcdefghijklmnopqrstuvwxyz012345678";  // 35
    for (const TitleCase& c : {TitleCase{"Robert", "Alice"}, TitleCase{"Alice", "Robert"},
                               TitleCase{longName, "Al"}, TitleCase{"X", longName}}) {
        TestHost host;
        host.SetUser(c.caller);
        ClearScreen();
        DrawChatFrames(ChatConfig{}, c.sysop.c_str());
        ExpectTitle(host, 2, c.sysop);
        ExpectTitle(host, 14, c.caller);
        ExpectFrameAround(host, kFrameRows[0], SpanOf(static_cast<int>(c.sysop.size())));
        ExpectFrameAround(host, kFrameRows[2], SpanOf(static_cast<int>(c.caller.size())));
        EXPECT_EQ(host.PacingDelays(), static_cast<int>(c.sysop.size() + 4 + c.caller.size() + 4));
        int callerEnd = SpanOf(static_cast<int>(c.caller.size())).right;
        EXPECT_EQ(ProbePen(host), (Pen{Position{callerEnd, 14}, 15, 0})) << c.caller;
    }
}

TEST(DrawChatFrames, EvenAndOddNamesOfTheSameHalfEndInTheSameColumn) {
    struct Case {
        const char* name;
        int left, right;
    };
    for (const Case& c : {Case{"Alice", 38, 44}, Case{"Robert", 37, 44},
                          Case{"Abcdefghijklmnopqrstuvwxyz012345678", 23, 59}}) {
        TestHost host;
        ClearScreen();
        DrawChatFrames(ChatConfig{}, c.name);
        EXPECT_EQ(host.local.Char(c.left, 2), U'[') << c.name;
        EXPECT_EQ(host.local.Char(c.right, 2), U']') << c.name;
        EXPECT_EQ(host.local.Char(c.right - 1, 2), static_cast<char32_t>(c.name[std::strlen(c.name) - 1]));
    }
}

TEST(DrawChatFrames, ReadsTheCallerNameAfreshEachTime) {
    TestHost host;
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Sysop");
    host.SetUser("Zed");
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Sysop");
    ExpectTitle(host, 14, "Zed");
}

TEST(DrawChatFrames, ShowsNoMoreThanTheNameFieldWhenTheHostLeftNoTerminator) {
    TestHost host;
    auto* record = static_cast<char*>(host.Tables().variables[HostVarUser]);
    std::memset(record + HOST_USER_NAME_OFFSET, 'N', HOST_USER_NAME_SIZE + 8);
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Sysop");
    ExpectTitle(host, 14, std::string(HOST_USER_NAME_SIZE - 1, 'N'));
    ExpectFrameAround(host, kFrameRows[2], SpanOf(HOST_USER_NAME_SIZE - 1));
}

TEST(TitleReveal, WidensTheBracketsAlternatelyThenFadesTheNameIn) {
    TestHost host;
    PacedOutput paced(host);
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Robert");
    const int left[] = {40, 40, 39, 39, 38, 38, 37};
    const int right[] = {41, 42, 42, 43, 43, 44, 44};
    for (int step = 0; step < 7; ++step) {
        auto screen = paced.Replay(step);
        EXPECT_EQ(screen->Char(left[step], 2), U'[') << "step " << step;
        EXPECT_EQ(screen->Char(right[step], 2), U']') << "step " << step;
        EXPECT_TRUE(screen->IsBlank(2, left[step] + 1, right[step] - 1)) << "step " << step;
        EXPECT_EQ(screen->Colour(left[step], 2), 8);
        EXPECT_EQ(screen->Colour(right[step], 2), 8);
        EXPECT_EQ(screen->Char(left[step] - 1, 2), U'─') << "step " << step;
        EXPECT_EQ(screen->Char(right[step] + 1, 2), U'─') << "step " << step;
    }
    const int fades[] = {8, 7, 15};
    for (int fade = 0; fade < 3; ++fade) {
        auto screen = paced.Replay(7 + fade);
        EXPECT_EQ(screen->Text(2, 37, 44), "[Robert]");
        EXPECT_EQ(screen->ColourRuns(2, 38, 43), "38-43 " + std::to_string(fades[fade]));
    }
}

TEST(TitleReveal, AnEmptyNameLeavesBareBracketsAfterFourDelays) {
    TestHost host;
    host.SetUser("Al");
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "");
    EXPECT_EQ(host.local.Text(2, 39, 42), "─[]─");
    EXPECT_EQ(host.local.ColourRuns(2, 40, 41), "40-41 8");
    EXPECT_EQ(host.PacingDelays(), 4 + 6);
}

TEST(RetitleSysopPane, RedrawsRowTwoOnlyAndLeavesNoTraceOfALongerName) {
    TestHost host;
    host.SetUser("Alice");
    ClearScreen();
    DrawChatFrames(ChatConfig{}, "Abcdefghijklmnopqrstuvwxyz012345678");
    MoveCursor(5, 7);
    HostPrintf("typed");
    int before = host.PacingDelays();
    RetitleSysopPane(ChatConfig{}, "Bo");
    EXPECT_EQ(host.PacingDelays() - before, 2 + 4);
    ExpectTitle(host, 2, "Bo");
    ExpectFrameAround(host, kFrameRows[0], SpanOf(2));
    ExpectTitle(host, 14, "Alice");
    EXPECT_EQ(host.local.Row(7), "    typed");
    EXPECT_EQ(ProbePen(host), (Pen{Position{42, 2}, 15, 0}));
}

TEST(RetitleSysopPane, PacesEachStepWithTheConfiguredDelay) {
    TestHost host;
    ChatConfig config;
    config.delay = 41;
    RetitleSysopPane(config, "Ann");
    EXPECT_EQ(host.spins, std::vector<uint64_t>(7, 42));
}

}  // namespace
}  // namespace frundak
