// The status line on row 25: its text, and when it is drawn, redrawn and erased.
#include "node/status_line.h"

#include <gtest/gtest.h>

#include "terminal_screen.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;

const StatusClock::time_point kStart{};

TEST(StatusLine, FormatsTheTimeOnline) {
    EXPECT_EQ(FormatDuration(0s), "0:00:00");
    EXPECT_EQ(FormatDuration(3725s), "1:02:05");
}

TEST(StatusLine, ShowsTheCallerTheTimeOnlineAndTheStateInEightyColumns) {
    const std::string text =
        StatusLineText(StatusInfo{"Ann", link::NodeState::Menu, kStart, true}, kStart + 75s);
    EXPECT_EQ(text.size(), 80u);
    EXPECT_NE(text.find("Ann"), std::string::npos);
    EXPECT_NE(text.find("0:01:15"), std::string::npos);
    EXPECT_NE(text.find("at the menu"), std::string::npos);
    EXPECT_NE(text.find("\xb3 Alt-C chat, H hang up, L lock out "), std::string::npos) << text;
}

// Every state in the one table's words, as the status line shows it, and what the node lists hear for
// it; a page is "paging" once its tune rings, whatever the node was doing.
TEST(StatusLine, WordsEveryStateAndTellsTheLinkItsCoarserState) {
    using link::NodeState;
    struct Case {
        NodeState state;
        const char* shown;
        NodeState told;
    };
    const Case cases[] = {
        {NodeState::Waiting, "waiting", NodeState::Waiting},
        {NodeState::LoggingIn, "logging in", NodeState::LoggingIn},
        {NodeState::Menu, "at the menu", NodeState::Menu},
        {NodeState::Paging, "paging", NodeState::Paging},
        {NodeState::Chat, "in chat", NodeState::Chat},
        {NodeState::Message, "writing a message", NodeState::Message},
        {NodeState::PagingTheSysop, "paging the sysop", NodeState::Menu},
        {NodeState::ReceivingFile, "receiving a file", NodeState::Chat},
        {NodeState::ReadingFile, "reading a file", NodeState::Chat},
        {NodeState::HostFunction, "in a host function", NodeState::Chat},
    };
    for (const Case& c : cases) {
        e2e::TerminalScreen screen;
        StatusLine line;
        line.SetInfo(StatusInfo{"Ann", c.state, kStart, true});
        screen.Feed(line.Refresh(kStart, false));
        EXPECT_TRUE(screen.Row(25).starts_with(std::string(" Frundak │ Ann │ 0:00:00 │ ") + c.shown + " "))
            << screen.Row(25);
        EXPECT_EQ(link::StateName(c.state), c.shown);
        EXPECT_EQ(link::ListedState(c.state, false), c.told) << c.shown;
        EXPECT_EQ(link::ListedState(c.state, true), NodeState::Paging) << c.shown;
    }
    EXPECT_EQ(link::StateName(static_cast<NodeState>(42)), "unknown");
}

TEST(StatusLine, KeepsTheKeysWholeOrLeavesThemOutForALongName) {
    struct Case {
        std::string name;
        const char* keys;  // what stands at the right end, or nullptr for no keys
    };
    for (const Case& c :
         {Case{"Ann", "\xb3 Alt-C chat, H hang up, L lock out "},
          Case{std::string(20, 'N'), "\xb3 Alt-C/H/L "}, Case{std::string(35, 'N'), nullptr}}) {
        const std::string text =
            StatusLineText(StatusInfo{c.name, link::NodeState::PagingTheSysop, kStart, true}, kStart + 75s);
        EXPECT_EQ(text.size(), 80u);
        EXPECT_NE(text.find(c.name + " \xb3 0:01:15 \xb3 paging the sysop"), std::string::npos) << text;
        if (c.keys) {
            EXPECT_EQ(text.substr(80 - std::string(c.keys).size()), c.keys) << text;
        } else {
            EXPECT_EQ(text.find("Alt"), std::string::npos) << text;
        }
    }
}

TEST(StatusLine, DrawsOnRow25AndPutsTheCursorBack) {
    StatusLine line;
    line.SetInfo(StatusInfo{"Ann", link::NodeState::Menu, kStart, true});
    e2e::TerminalScreen screen;
    screen.Feed("\x1b[5;7H");
    screen.Feed(line.Refresh(kStart, false));
    EXPECT_NE(screen.Row(25).find("Ann │ 0:00:00 │ at the menu"), std::string::npos) << screen.Row(25);
    EXPECT_EQ(screen.Cursor(), (e2e::Cell{7, 5}));
}

TEST(StatusLine, RedrawsOnlyWhenItsTextChangesOrTheScreenWasCleared) {
    StatusLine line;
    line.SetInfo(StatusInfo{"Ann", link::NodeState::Menu, kStart, true});
    EXPECT_NE(line.Refresh(kStart, false), "");
    EXPECT_EQ(line.Refresh(kStart + 100ms, false), "");
    EXPECT_NE(line.Refresh(kStart + 100ms, true), "");
    EXPECT_NE(line.Refresh(kStart + 1s, false), "");  // another second online
}

TEST(StatusLine, IsErasedOnceWhenHidden) {
    StatusLine line;
    line.SetInfo(StatusInfo{"Ann", link::NodeState::Menu, kStart, true});
    e2e::TerminalScreen screen;
    screen.Feed(line.Refresh(kStart, false));
    line.SetVisible(false);
    screen.Feed(line.Refresh(kStart, false));
    EXPECT_EQ(screen.Row(25), "");
    EXPECT_EQ(line.Refresh(kStart + 5s, true), "");
}

TEST(StatusLine, IsNeverDrawnWhenDisabled) {
    StatusLine line;
    line.SetInfo(StatusInfo{"Ann", link::NodeState::Menu, kStart, true});
    line.Disable();
    EXPECT_EQ(line.Refresh(kStart, true), "");
}

}  // namespace
}  // namespace frundak::console
