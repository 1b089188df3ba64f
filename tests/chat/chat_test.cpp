// The chat screen after set-up, the routing of keys to the panes, and a whole chat from start to ESC.
#include "chat/chat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "host/chat_config.h"
#include "screens/exit_banner.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::Position;
using testing::ScreenDelays;
using testing::TestConfig;
using testing::TestHost;
using testing::Trace;

void RunChatUntilScriptEnds(TestHost& host, const ChatConfig& config) {
    EXPECT_TRUE(host.RunUntilScriptEnds([&] { RunChat(config); }));
}

bool PaneRowsBlank(const TestHost& host, int firstRow) {
    for (int row = firstRow; row < firstRow + 9; ++row) {
        if (!host.local.IsBlank(row)) return false;
    }
    return true;
}

TEST(ChatScreen, AfterSetUpShowsBothTitlesEmptyPanesAndTheGreetingOnRowThree) {
    TestHost host;
    const ChatConfig config = TestConfig("Welcome, 100% %s online!");
    RunChatUntilScriptEnds(host, config);

    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(Trace(host, {"HostMenuFunction"}), (std::vector<std::string>{"HostMenuFunction 20 OFF /Q"}));
    EXPECT_EQ(host.calls.front().name, "HostMenuFunction") << "the display feature goes off first";
    EXPECT_EQ(host.localOutput.substr(0, 11), "\x1b[1;37m\x1b[2J");

    EXPECT_EQ(host.local.Text(2, 38, 44), "[Sysop]");
    EXPECT_EQ(host.local.Text(14, 37, 44), "[Caller]");
    EXPECT_EQ(host.local.Row(3), "Welcome, 100% %s online!");
    EXPECT_EQ(host.local.Colour(1, 3), config.colorb[0]);  // W, an upper-case letter
    EXPECT_EQ(host.local.Colour(2, 3), config.colorb[1]);
    EXPECT_EQ(host.local.Colour(10, 3), config.colorb[2]);
    for (int row = 4; row <= 11; ++row) EXPECT_TRUE(host.local.IsBlank(row)) << row;
    EXPECT_TRUE(PaneRowsBlank(host, 15));
    EXPECT_EQ(host.local.Cursor(), (Position{1, 4}));
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(host.caller.Row(row), host.local.Row(row)) << row;
}

TEST(ChatScreen, SetUpTakesTheTitlesTheLogoAndThreeDelaysPerGreetingLetterInFadingModes) {
    struct Case {
        int16_t fontMode;
        const char* greeting;
        int greetingDelays;
    };
    const Case cases[] = {
        {1, "Hello there", 0},  {2, "Hello there", 33}, {3, "Hello there", 0},
        {4, "Hello there", 33}, {5, "Hello there", 33}, {2, "", 0},
        {7, "Hi", 0},
    };
    for (const Case& c : cases) {
        TestHost host;
        host.SetUser("A. Caller");
        RunChatUntilScriptEnds(host, TestConfig(c.greeting, c.fontMode));
        EXPECT_EQ(host.PacingDelays(), ScreenDelays("Sysop", "A. Caller") + c.greetingDelays)
            << "mode " << c.fontMode << " greeting '" << c.greeting << "'";
    }
}

TEST(ChatScreen, TheGreetingFadesInWhiteInFadingModes) {
    TestHost host;
    RunChatUntilScriptEnds(host, TestConfig("Hi 5", 2));
    EXPECT_EQ(host.local.Row(3), "Hi 5");
    EXPECT_EQ(host.local.ColourRuns(3, 1, 4), "1-4 15");
}

TEST(ChatScreen, WithoutAGreetingTheSysopTypesFromRowThree) {
    TestHost host;
    host.Local("x");
    RunChatUntilScriptEnds(host, TestConfig());
    EXPECT_EQ(host.local.Row(3), "x");
    EXPECT_EQ(host.local.Cursor(), (Position{2, 3}));
}

TEST(ChatScreen, AGreetingWithPercentSignsIsRedrawnAsConfigured) {
    TestHost host;
    host.Local("\x12");  // CTRL-R: the greeting comes back from the stored line
    RunChatUntilScriptEnds(host, TestConfig("50% off %s %d %%"));
    EXPECT_EQ(host.local.Row(3), "50% off %s %d %%");
    EXPECT_EQ(host.local.Cursor(), (Position{1, 4}));
}

TEST(KeyRouting, EachSideTypesIntoItsOwnPane) {
    TestHost host;
    host.Caller("hel");
    host.Local("Hi");
    host.Caller("lo");
    host.Local(" you\r2");
    RunChatUntilScriptEnds(host, TestConfig());
    EXPECT_EQ(host.local.Row(3), "Hi you");
    EXPECT_EQ(host.local.Row(4), "2");
    EXPECT_EQ(host.local.Row(15), "hello");
    EXPECT_EQ(host.local.Colour(1, 15), 11);  // colour set A, lower-case letters
    EXPECT_EQ(host.local.Colour(1, 3), 12);   // colour set B, upper-case letters
    EXPECT_EQ(host.local.Cursor(), (Position{2, 4}));
}

TEST(KeyRouting, WhileTypingAsTheCallerBothSidesShareTheCallerPane) {
    TestHost host;
    host.Local("s");
    host.Local("\x15");  // CTRL-U
    host.Caller("ab");
    host.Local("cd");
    host.Caller("ef");
    RunChatUntilScriptEnds(host, TestConfig());
    EXPECT_EQ(host.local.Row(3), "s");
    EXPECT_EQ(host.local.Row(15), "abcdef");
    EXPECT_EQ(host.local.Colour(3, 15), 11) << "the sysop's letters take the caller pane's colours";
    EXPECT_EQ(host.local.Cursor(), (Position{7, 15}));
}

TEST(KeyRouting, AByteAboveSevenBitsIsTypedLikeALetter) {
    TestHost host;
    host.Caller("\x9b\xe4z");
    host.Local("\x80\xe1");
    RunChatUntilScriptEnds(host, TestConfig());
    EXPECT_EQ(host.local.Row(15), "¢Σz");
    EXPECT_EQ(host.local.Row(3), "Çß");
    EXPECT_EQ(host.local.Colour(1, 15), 15);  // class 7 of colour set A
    EXPECT_EQ(host.local.Colour(2, 3), 15);   // class 7 of colour set B
}

TEST(KeyRouting, IgnoresTheInterceptedKeysAndPollsAgainAfterAnEmptyPoll) {
    TestHost host;
    host.ini = {{"Gravok1", "Sysop"}, {"delay", "1"}};
    for (uint16_t key : {0x3B00, 0x2E00, 0x2400, 0x1200, 0x3200, 0x4F00, 0x4800, 0x5000, 0x4B00, 0x4D00}) {
        host.LocalKey(key);
    }
    host.Idle(3);
    host.Local("x");
    host.Run({"frundak"});
    EXPECT_EQ(host.CallsNamed("KeyTaken").size(), 10u);
    EXPECT_EQ(host.local.Row(3), "x");
    EXPECT_TRUE(PaneRowsBlank(host, 15));
    EXPECT_EQ(Trace(host, {"HostMenuFunction"}), (std::vector<std::string>{"HostMenuFunction 20 OFF /Q"}));
    EXPECT_EQ(host.PacingDelays(), ScreenDelays("Sysop", "Caller"));
}

TEST(WholeChat, RunsFromTheEntryToEscWithBothSidesTypingAndTheCommands) {
    TestHost host;
    host.SetUser("Jo");
    host.ini = {{"Gravok1", "Sysop"}, {"Gravok2", "The Boss"}, {"Greet", "Hello!"},
                {"delay", "1"},       {"colora2", "11"},       {"colorb2", "14"}};
    host.Caller("hi there\r");
    host.Local("welcome\r");
    host.Caller("\t");  // TAB: font mode 2, both panes redrawn
    host.Local("ok");
    host.Caller("\x03");  // CTRL-C: the caller's pane is cleared
    host.Caller("again");
    host.Local("\x13");  // CTRL-S: the second name
    host.Idle();
    host.Local("\x12");  // CTRL-R
    host.Local("\x1b");
    host.Local("left behind");
    host.Caller("x");

    std::vector<std::string> beforeExit;
    host.onMenuFunction = [&](int number, const char* data) {
        if (number != 20 || std::strcmp(data, "ON /Q") != 0) return;
        for (int row = 1; row <= 24; ++row) beforeExit.push_back(host.local.Row(row));
    };
    EXPECT_EQ(host.Run({"frundak"}), 0);

    ASSERT_EQ(beforeExit.size(), 24u);
    EXPECT_EQ(beforeExit[0], "") << "the title bar is wiped";
    EXPECT_EQ(beforeExit[12], "");
    EXPECT_NE(beforeExit[1].find("[The Boss]"), std::string::npos);
    EXPECT_EQ(beforeExit[2], "Hello!");
    EXPECT_EQ(beforeExit[3], "welcome");
    EXPECT_EQ(beforeExit[4], "ok");
    EXPECT_NE(beforeExit[13].find("[Jo]"), std::string::npos);
    EXPECT_EQ(beforeExit[14], "again");
    EXPECT_EQ(beforeExit[15], "");

    for (int row = 1; row <= 25; ++row) EXPECT_TRUE(host.local.IsBlank(row)) << row;
    EXPECT_EQ(host.PendingLocalKeys(), std::vector<uint16_t>{13});
    EXPECT_EQ(Trace(host, {"HostMenuFunction", "HostChatEnd", "FlushLocalKeys", "StuffLocalKey"}),
              (std::vector<std::string>{"HostMenuFunction 20 OFF /Q", "HostMenuFunction 20 ON /Q",
                                        "HostChatEnd", "FlushLocalKeys", "StuffLocalKey 13 0"}));
    EXPECT_EQ(host.calls.back().name, "StuffLocalKey");

    const int setUp = ScreenDelays("Sysop", "Jo");
    const int typedInModeTwo = 3 * 7;  // "ok" and "again" fade in
    const int retitle = 8 + 4;
    const int repaint = ScreenDelays("The Boss", "Jo");
    const int exit = 79 + 21 + 8 * static_cast<int>(std::strlen(kExitBanner));
    EXPECT_EQ(host.PacingDelays(), setUp + typedInModeTwo + retitle + repaint + exit);
}

}  // namespace
}  // namespace frundak
