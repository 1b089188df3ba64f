// The help box over the chat screen.
#include "screens/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "paced_output.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::Pen;
using testing::Position;
using testing::ProbePen;
using testing::TestHost;

struct Entry {
    std::string key, description;
};

const Entry kEntries[] = {
    {"CTRL-C", "Clear Your Window"}, {"CTRL-D", "Screen Dump"},    {"CTRL-F", "Send File To User"},
    {"CTRL-R", "Redraw Screen"},     {"CTRL-S", "Gravok Changer"}, {"CTRL-T", "Show Textfile To User"},
    {"CTRL-U", "User Bugger"},       {"ALT-H", "Drop Carrier"},    {"ALT-L", "Lock Out User"},
    {"TAB", "Change Font"},          {"ESC", "Exit Frundak"},
};

// An entry row as sent: the key in columns 24.., the description from column 32, the edge at 59.
std::string EntryBytes(const Entry& entry) {
    std::string keyPart = entry.key + "]";
    std::string text = keyPart + std::string(32 - 24 - keyPart.size(), ' ') + entry.description;
    text += std::string(59 - 24 - text.size(), ' ');
    return "\x1b[20C\x1b[1;37;47m\xb3 \x1b[34m[\x1b[0;34;47m" + entry.key + "\x1b[1m]\x1b[37m" +
           text.substr(keyPart.size()) + "\x1b[30m\xb3\x1b[40m\n";
}

const std::string kBars(37, '\xc4');

// Fills rows 1..24 with a green pattern, every column.
void FillScreen() {
    ClearScreen();
    SetColour(2);
    for (int16_t row = 1; row <= 24; ++row) {
        MoveCursor(1, row);
        HostPrintf("%s", std::string(80, static_cast<char>('a' + row % 26)).c_str());
    }
}

// The texts of the help box's prints: everything printed after the cursor went to row 7.
std::vector<std::string> BoxPrints(const TestHost& host, std::size_t firstCall) {
    std::vector<std::string> texts;
    for (std::size_t i = firstCall; i < host.calls.size(); ++i) {
        if (host.calls[i].name == "HostPrintf") texts.push_back(host.calls[i].args.back());
    }
    return texts;
}

TEST(ShowHelpWindow, SendsItsThirteenRowsAsTheyStand) {
    TestHost host;
    host.Local("q");
    ShowHelpWindow();
    std::vector<std::string> prints = BoxPrints(host, 0);
    ASSERT_EQ(prints.size(), 14u);
    EXPECT_EQ(prints[0], "\x1b[7;1H");
    EXPECT_EQ(prints[1], "\x1b[20C\x1b[1;37;47m\xda" + kBars + "\x1b[30m\xbf\x1b[40m\n");
    EXPECT_EQ(prints[2],
              "\x1b[20C\x1b[1;37;47m\xb3 \x1b[34m[\x1b[0;34;47mCTRL-C\x1b[1m]\x1b[37m Clear Your Window    "
              "      \x1b[30m\xb3\x1b[40m\n");
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(prints[2 + i], EntryBytes(kEntries[i])) << kEntries[i].key;
        EXPECT_EQ(prints[2 + i].size(), 89u) << kEntries[i].key;
    }
    EXPECT_EQ(prints[13], "\x1b[20C\x1b[1;37;47m\xc0\x1b[30m" + kBars + "\xd9\x1b[0m");
    EXPECT_EQ(host.PacingDelays(), 0);
}

TEST(ShowHelpWindow, CoversColumns21To59OfRows7To19AndNothingElse) {
    TestHost host;
    FillScreen();
    host.Local("q");
    ShowHelpWindow();
    for (int row = 1; row <= 24; ++row) {
        std::string pattern(80, static_cast<char>('a' + row % 26));
        bool boxRow = row >= 7 && row <= 19;
        EXPECT_EQ(host.local.Text(row, 1, 20), pattern.substr(0, 20)) << "row " << row;
        EXPECT_EQ(host.local.Text(row, 60, 80), pattern.substr(59)) << "row " << row;
        if (!boxRow) {
            EXPECT_EQ(host.local.Text(row), pattern) << "row " << row;
        }
        for (int column : {1, 20, 60, 80}) {
            EXPECT_EQ(host.local.Colour(column, row), 2) << "row " << row << " column " << column;
            EXPECT_EQ(host.local.Background(column, row), 0) << "row " << row << " column " << column;
        }
        if (boxRow) {
            for (int column = 21; column <= 59; ++column) {
                EXPECT_EQ(host.local.Background(column, row), 7) << "row " << row << " column " << column;
            }
        }
    }
}

TEST(ShowHelpWindow, ShowsARaisedBoxWithEachKeyAndItsDescription) {
    TestHost host;
    host.Local("q");
    ShowHelpWindow();
    std::string bars;
    for (int i = 0; i < 37; ++i) bars += "─";
    EXPECT_EQ(host.local.Text(7, 21, 59), "┌" + bars + "┐");
    EXPECT_EQ(host.local.Text(19, 21, 59), "└" + bars + "┘");
    EXPECT_EQ(host.local.Text(8, 21, 59), "│ [CTRL-C] Clear Your Window          │");
    EXPECT_EQ(host.local.Text(17, 21, 59), "│ [TAB]    Change Font                │");
    EXPECT_EQ(host.local.Text(18, 21, 59), "│ [ESC]    Exit Frundak               │");
    EXPECT_EQ(host.local.ColourRuns(7, 21, 59), "21-58 15; 59 8");
    EXPECT_EQ(host.local.ColourRuns(19, 21, 59), "21 15; 22-59 8");
    // Row 15: "│" white, "[" light blue, the key blue, "]" light blue, the text white, "│" dark grey.
    EXPECT_EQ(host.local.ColourRuns(15, 21, 21), "21 15");
    EXPECT_EQ(host.local.ColourRuns(15, 23, 29), "23 9; 24-28 1; 29 9");
    EXPECT_EQ(host.local.ColourRuns(15, 32, 43), "32-43 15");
    EXPECT_EQ(host.local.ColourRuns(15, 59, 59), "59 8");
    EXPECT_EQ(host.local.Text(15, 32, 43), "Drop Carrier");
}

TEST(ShowHelpWindow, IgnoresKeyCodeZeroAndConsumesOnlyTheFirstRealKey) {
    struct Case {
        testing::Side side;
        uint16_t key;
    };
    for (const Case& c : {Case{testing::Side::Local, 'q'}, Case{testing::Side::Local, 27},
                          Case{testing::Side::Caller, 'x'}}) {
        TestHost host;
        host.LocalKey(0);
        host.LocalKey(0);
        if (c.side == testing::Side::Local) {
            host.LocalKey(c.key);
        } else {
            host.CallerKey(c.key);
        }
        host.Local("z");
        ShowHelpWindow();
        EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 3u) << c.key;
        ASSERT_EQ(host.PendingKeys().size(), 1u) << c.key;
        EXPECT_EQ(host.PendingKeys()[0].code, 'z');
    }
}

TEST(ShowHelpWindow, DoesNotCloseOnKeyCodeZeroAlone) {
    TestHost host;
    host.LocalKey(0);
    EXPECT_TRUE(host.RunUntilScriptEnds([] { ShowHelpWindow(); })) << "still waiting when the script ran out";
}

TEST(ShowHelpWindow, LeavesResetAttributesAtColumn60OfRow19) {
    TestHost host;
    host.Local("q");
    ShowHelpWindow();
    EXPECT_EQ(ProbePen(host), (Pen{Position{60, 19}, 7, 0}));
}

}  // namespace
}  // namespace frundak
