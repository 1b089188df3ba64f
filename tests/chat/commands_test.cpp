// The sysop commands: which side each key acts for, and what each command does to the screen.
#include "chat/commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/dump.h"
#include "chat/session.h"
#include "chat_fixture.h"
#include "host/chat_config.h"
#include "screens/exit_banner.h"
#include "test_host.h"

namespace frundak {
namespace {

namespace fs = std::filesystem;
using testing::Position;
using testing::ScreenDelays;
using testing::Side;
using testing::TestConfig;
using testing::TestHost;
using testing::Trace;

bool ScreenBlank(const testing::ScreenModel& screen) {
    for (int row = 1; row <= testing::kScreenRows; ++row) {
        if (!screen.IsBlank(row)) return false;
    }
    return true;
}

int Count(const TestHost& host, const std::string& name, const std::string& firstArg) {
    int count = 0;
    for (const testing::HostCall& call : host.calls) {
        if (call.name == name && !call.args.empty() && call.args[0] == firstArg) ++count;
    }
    return count;
}

// Each test runs in a fresh folder of its own, since CTRL-D writes into the current one.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        previous = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("frundak-commands-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // Runs the chat until the script runs out; true when ESC ended it first.
    bool Chat(TestHost& host) {
        return !host.RunUntilScriptEnds([&] { RunChat(config); });
    }

    ChatConfig config = TestConfig();
    fs::path previous;
    fs::path folder;
};

// --- which side each key acts for ---

enum class Effect {
    None,
    SendsFile,
    Dumps,
    ShowsFile,
    ShowsHelp,
    TogglesTypeAsCaller,
    StepsFont,
    Repaints,
    ClearsPane,
    StepsName,
    EndsChat
};

bool Happened(Effect effect, const TestHost& host, const ChatSession& before, const ChatSession& after) {
    switch (effect) {
        case Effect::None:
            return false;
        case Effect::SendsFile:
            return Count(host, "HostMenuFunction", "32") == 1;
        case Effect::Dumps:
            return fs::exists(kDumpFileName);
        case Effect::ShowsFile:
            return Count(host, "HostMenuFunction", "39") == 1;
        case Effect::ShowsHelp:
            return Count(host, "HostSetRemoteOutput", "0") == 1;
        case Effect::TogglesTypeAsCaller:
            return after.typeAsCaller == -before.typeAsCaller;
        case Effect::StepsFont:
            return after.fontMode == before.fontMode + 1;
        case Effect::Repaints:
            return Count(host, "HostPrintf", "\x1b[2J") == 1;
        case Effect::ClearsPane:
            return host.CallsNamed("HostClearEol").size() == 9;
        case Effect::StepsName:
            return after.nameChoice == 2;
        case Effect::EndsChat:
            return host.CallsNamed("HostChatEnd").size() == 1;
    }
    return false;
}

TEST_F(Commands, EachKeyActsOnlyForTheSidesItIsGivenTo) {
    enum Situation { Sysop, CallerSide, CallerWithRemoteExit, SysopAsCaller };
    struct KeyCase {
        int16_t key;
        const char* name;
        Effect effect;
        bool acts[4];  // by situation
    };
    const KeyCase cases[] = {
        {6, "CTRL-F", Effect::SendsFile, {true, false, false, true}},
        {4, "CTRL-D", Effect::Dumps, {true, false, false, true}},
        {20, "CTRL-T", Effect::ShowsFile, {true, false, false, true}},
        {26, "CTRL-Z", Effect::ShowsHelp, {true, false, false, true}},
        {21, "CTRL-U", Effect::TogglesTypeAsCaller, {true, false, false, true}},
        {9, "TAB", Effect::StepsFont, {true, true, true, true}},
        {18, "CTRL-R", Effect::Repaints, {true, true, true, true}},
        {3, "CTRL-C", Effect::ClearsPane, {true, true, true, true}},
        {19, "CTRL-S", Effect::StepsName, {true, false, false, true}},
        {27, "ESC", Effect::EndsChat, {true, false, true, true}},
        {'a', "a", Effect::None, {}},
        {13, "Enter", Effect::None, {}},
        {10, "line feed", Effect::None, {}},
        {1, "CTRL-A", Effect::None, {}},
        {-101, "byte 0x9B", Effect::None, {}},
        {-27, "byte 0xE5", Effect::None, {}},
    };
    for (const KeyCase& c : cases) {
        for (int situation : {Sysop, CallerSide, CallerWithRemoteExit, SysopAsCaller}) {
            SCOPED_TRACE(std::string(c.name) + " in situation " + std::to_string(situation));
            TestHost host;
            host.Local("\r");  // for the commands that read a key
            config.remoteexit = situation == CallerWithRemoteExit;
            ChatSession session = MakeChatSession(config);
            session.typeAsCaller = situation == SysopAsCaller ? 1 : -1;
            host.lastKeyRemote = situation == CallerSide || situation == CallerWithRemoteExit;
            const ChatSession before = session;

            CommandResult result = CommandResult::NotCommand;
            host.RunUntilScriptEnds([&] { result = DispatchCommand(config, session, c.key); });

            if (c.acts[situation]) {
                EXPECT_EQ(result,
                          c.effect == Effect::EndsChat ? CommandResult::ChatOver : CommandResult::Done);
                EXPECT_TRUE(Happened(c.effect, host, before, session));
            } else {
                EXPECT_EQ(result, CommandResult::NotCommand);
                EXPECT_TRUE(host.calls.empty()) << host.calls.front().name;
                EXPECT_TRUE(host.localOutput.empty());
                EXPECT_EQ(session.fontMode, before.fontMode);
                EXPECT_EQ(session.nameChoice, before.nameChoice);
                EXPECT_EQ(session.typeAsCaller, before.typeAsCaller);
                EXPECT_FALSE(fs::exists(kDumpFileName));
            }
            fs::remove(kDumpFileName);
        }
    }
}

// --- where the screen cursor goes ---

struct ScriptStep {
    Side side;
    const char* keys;
};

TEST_F(Commands, PutTheCursorInThePaneOfTheSideThatSentTheLastKey) {
    struct Case {
        const char* name;
        std::vector<ScriptStep> command;
        Position cursor;
    };
    const Case cases[] = {
        {"sysop's TAB", {{Side::Local, "\t"}}, {3, 3}},
        {"caller's TAB", {{Side::Caller, "\t"}}, {4, 15}},
        {"sysop's TAB typing as the caller", {{Side::Local, "\x15\t"}}, {4, 15}},
        {"sysop's CTRL-R", {{Side::Local, "\x12"}}, {3, 3}},
        {"caller's CTRL-R", {{Side::Caller, "\x12"}}, {4, 15}},
        {"CTRL-U", {{Side::Local, "\x15"}}, {4, 15}},
        {"CTRL-U twice", {{Side::Local, "\x15\x15"}}, {3, 3}},
        {"CTRL-S typing as the caller", {{Side::Local, "\x15\x13"}}, {3, 3}},
        {"CTRL-D, where the caller's last key left it", {{Side::Local, "\x04"}}, {4, 15}},
        {"sysop's CTRL-C", {{Side::Local, "\x03"}}, {1, 3}},
        {"caller's CTRL-C", {{Side::Caller, "\x03"}}, {1, 15}},
        {"CTRL-F", {{Side::Local, "\x06"}}, {3, 3}},
        {"CTRL-T, the name typed by the caller", {{Side::Local, "\x14"}, {Side::Caller, "f\r"}}, {4, 15}},
        {"CTRL-Z, closed by the caller", {{Side::Local, "\x1a"}, {Side::Caller, "q"}}, {4, 15}},
        {"CTRL-Z, closed by the sysop", {{Side::Local, "\x1a"}, {Side::Local, "q"}}, {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.Local("ab");
        host.Caller("xyz");
        for (const ScriptStep& step : c.command) {
            step.side == Side::Local ? host.Local(step.keys) : host.Caller(step.keys);
        }
        Chat(host);
        EXPECT_EQ(host.local.Cursor(), c.cursor);
        EXPECT_EQ(host.local.Row(3), c.cursor == (Position{1, 3}) ? "" : "ab");
        EXPECT_EQ(host.local.Row(15), c.cursor == (Position{1, 15}) ? "" : "xyz");
    }
}

// --- the commands one by one ---

TEST_F(Commands, SendFileClearsTheScreenForTheHostAndRepaintsAfterIt) {
    TestHost host;
    host.Local("hi");
    host.Caller("yo");
    host.Local("\x06");
    bool blankDuringTransfer = false;
    host.onMenuFunction = [&](int number, const char*) {
        if (number == 32) blankDuringTransfer = ScreenBlank(host.local);
    };
    Chat(host);
    EXPECT_TRUE(blankDuringTransfer);
    EXPECT_EQ(Trace(host, {"HostMenuFunction"}),
              (std::vector<std::string>{"HostMenuFunction 20 OFF /Q", "HostMenuFunction 32 /a"}));
    EXPECT_EQ(host.local.Text(2, 38, 44), "[Sysop]");
    EXPECT_EQ(host.local.Row(3), "hi");
    EXPECT_EQ(host.local.Row(15), "yo");
    EXPECT_EQ(host.PacingDelays(), 2 * ScreenDelays("Sysop", "Caller"));
}

TEST_F(Commands, ShowFilePromptsForTheNameAndHandsItToTheHostAsTyped) {
    TestHost host;
    host.Local("abc\x14");
    host.Local("my file %s.txt\r");
    std::vector<std::string> prompt;
    bool blankWhileShown = false;
    host.onMenuFunction = [&](int number, const char* data) {
        if (number == 20 && std::strcmp(data, "ON /Q") == 0) {
            for (int row = 1; row <= 4; ++row) prompt.push_back(host.local.Row(row));
        }
        if (number == 39) blankWhileShown = ScreenBlank(host.local);
    };
    Chat(host);

    EXPECT_EQ(prompt, (std::vector<std::string>{" ■ View Text / ANSI file", "",
                                                " ■ Enter FileName my file %s.txt", ""}));
    EXPECT_EQ(Count(host, "HostPrintf", "\x04 \xfe \x07View Text / ANSI file\n\n"), 1);
    EXPECT_EQ(Count(host, "HostPrintf",
                    "\x04 \xfe \x07"
                    "Enter FileName "),
              1);
    EXPECT_EQ(Trace(host, {"HostInputLine"}), std::vector<std::string>{"HostInputLine 55 0"});
    EXPECT_TRUE(blankWhileShown);
    EXPECT_EQ(Trace(host, {"HostMenuFunction"}),
              (std::vector<std::string>{"HostMenuFunction 20 OFF /Q", "HostMenuFunction 20 ON /Q",
                                        "HostMenuFunction 39 my file %s.txt", "HostMenuFunction 20 OFF /Q"}));

    // After the host is done: a tab (the host's colour reset), then the repaint.
    std::size_t last = 0;
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        if (host.calls[i].name == "HostMenuFunction") last = i;
    }
    ASSERT_LT(last + 2, host.calls.size());
    EXPECT_EQ(host.calls[last + 1].args, (std::vector<std::string>{"\t", "\t"}));
    EXPECT_EQ(host.calls[last + 2].args[0], "\x1b[2J");
    EXPECT_EQ(host.local.Row(3), "abc");
    EXPECT_EQ(host.local.Cursor(), (Position{4, 3}));
}

TEST_F(Commands, ShowFilePassesAnEmptyNameOnToo) {
    TestHost host;
    host.Local("\x14\r");
    Chat(host);
    EXPECT_EQ(Count(host, "HostMenuFunction", "39"), 1);
    EXPECT_EQ(host.CallsNamed("HostMenuFunction")[2].args[1], "");
}

TEST_F(Commands, HelpIsShownOnTheLocalScreenOnlyAndItsKeyIsNotTyped) {
    TestHost host;
    host.Caller("abc");
    host.Local("\x1a");
    host.Caller("q");  // closes the help window
    host.Local("s");
    Chat(host);

    EXPECT_NE(host.localOutput.find("Screen Dump"), std::string::npos);
    EXPECT_EQ(host.callerOutput.find("Screen Dump"), std::string::npos);
    auto clears = [](const std::string& output) {
        int count = 0;
        for (std::size_t at = output.find("\x1b[2J"); at != std::string::npos;
             at = output.find("\x1b[2J", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(clears(host.localOutput), 2) << "the chat's start and the rebuild after the help";
    EXPECT_EQ(clears(host.callerOutput), 1) << "the rebuild never reaches the caller";
    EXPECT_EQ(Trace(host, {"HostSetRemoteOutput"}),
              (std::vector<std::string>{"HostSetRemoteOutput 0", "HostSetRemoteOutput 1"}));
    for (testing::ScreenModel* screen : {&host.local, &host.caller}) {
        EXPECT_EQ(screen->Row(15), "abc");
        EXPECT_EQ(screen->Row(3), "s");
        EXPECT_EQ(screen->Text(2, 38, 44), "[Sysop]");
    }
    EXPECT_EQ(host.PacingDelays(), 2 * ScreenDelays("Sysop", "Caller"));
}

TEST_F(Commands, TabStepsTheFontModeThroughOneToFive) {
    const int16_t steps[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {7, 1}, {0, 1}, {-1, 0}};
    for (const auto& step : steps) {
        TestHost host;
        ChatSession session = MakeChatSession(config);
        session.fontMode = step[0];
        EXPECT_EQ(DispatchCommand(config, session, 9), CommandResult::Done);
        EXPECT_EQ(session.fontMode, step[1]) << "from " << step[0];
    }
}

TEST_F(Commands, TabRedrawsBothPanesInTheNewStyleAndLeavesTheRest) {
    TestHost host;
    host.Local("hello");
    host.Caller("hi you\t\t");  // mode 3: upper-case consonants, lower-case vowels
    Chat(host);
    EXPECT_EQ(host.local.Row(3), "HeLLo");
    EXPECT_EQ(host.local.Row(15), "Hi you");
    EXPECT_EQ(host.caller.Row(3), "HeLLo");
    EXPECT_EQ(Count(host, "HostPrintf", "\x1b[2J"), 1) << "no repaint";
    EXPECT_EQ(host.PacingDelays(), ScreenDelays("Sysop", "Caller"));
}

TEST_F(Commands, TheCallersRepaintRebuildsTheWholeScreenInTheCurrentMode) {
    TestHost host;
    host.Local("hello");
    host.Caller("\t\t\x12");
    Chat(host);
    EXPECT_EQ(Count(host, "HostPrintf", "\x1b[2J"), 2);
    EXPECT_NE(host.local.Row(1).find("FRuNDaK"), std::string::npos);
    EXPECT_EQ(host.local.Text(14, 37, 44), "[Caller]");
    EXPECT_EQ(host.local.Row(3), "HeLLo");
    EXPECT_EQ(host.PacingDelays(), 2 * ScreenDelays("Sysop", "Caller"));
}

TEST_F(Commands, ClearEmptiesThePaneOfTheSideThatPressedIt) {
    struct Case {
        const char* name;
        Side side;
        const char* keys;  // the clear, then a letter typed by the same side
        int clearedRow;
        int keptRow;
    };
    const Case cases[] = {
        {"sysop", Side::Local, "\x03z", 3, 15},
        {"caller", Side::Caller, "\x03z", 15, 3},
        {"sysop typing as the caller", Side::Local, "\x15\x03z", 15, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.Local("one\rtwo");
        host.Caller("three\rfour");
        c.side == Side::Local ? host.Local(c.keys) : host.Caller(c.keys);
        Chat(host);
        EXPECT_EQ(host.local.Row(c.clearedRow), "z");
        EXPECT_TRUE(host.local.IsBlank(c.clearedRow + 1));
        EXPECT_EQ(host.local.Row(c.keptRow), c.keptRow == 3 ? "one" : "three");
        EXPECT_EQ(host.local.Row(c.keptRow + 1), c.keptRow == 3 ? "two" : "four");
        EXPECT_EQ(host.local.Cursor(), (Position{2, c.clearedRow}));
    }
}

TEST_F(Commands, SwitchNameRetitlesTheSysopPaneAndBack) {
    {
        TestHost host;
        host.Local("\x13");
        Chat(host);
        EXPECT_EQ(host.local.Text(2, 36, 45), "[The Boss]");
        EXPECT_EQ(host.PacingDelays(), ScreenDelays("Sysop", "Caller") + 8 + 4);
    }
    TestHost host;
    host.Local("\x13\x13");
    Chat(host);
    EXPECT_EQ(host.local.Text(2, 38, 44), "[Sysop]");
    EXPECT_EQ(host.local.Row(2).find("Boss"), std::string::npos);
    EXPECT_EQ(host.PacingDelays(), ScreenDelays("Sysop", "Caller") + 8 + 4 + 5 + 4);
}

TEST_F(Commands, SwitchNameRevealsTheTitleEvenWhenBothNamesAreEqual) {
    std::strcpy(config.Gravok2, config.Gravok1);
    TestHost host;
    host.Local("\x13");
    Chat(host);
    EXPECT_EQ(host.local.Text(2, 38, 44), "[Sysop]");
    EXPECT_EQ(host.PacingDelays(), ScreenDelays("Sysop", "Caller") + 5 + 4);
}

TEST_F(Commands, DumpWritesThePanesAsTypedAndSendsNothing) {
    std::strcpy(config.Greet, "Hi %s");
    config.defaultMode = 4;  // look-alike glyphs on screen, the typed letters in the file
    TestHost host;
    host.Caller("hello");
    host.Local("ok\x04");
    Chat(host);
    ASSERT_GE(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[host.calls.size() - 2].name, "HostPollKey") << "CTRL-D called nothing of the host";

    std::ifstream file(kDumpFileName, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[1], "Hi %s");
    EXPECT_EQ(lines[2], "ok");
    EXPECT_EQ(lines[12], "hello");
    EXPECT_EQ(lines[22], "");
}

TEST_F(Commands, EscWipesBothBarsPlaysTheBannerAndLeavesOneCarriageReturn) {
    TestHost host;
    host.Local("hi");
    host.Caller("yo");
    host.Local("\x1b");
    host.Local("typed ahead");
    host.Caller("k");
    std::vector<std::string> rows;
    host.onMenuFunction = [&](int number, const char* data) {
        if (number != 20 || std::strcmp(data, "ON /Q") != 0) return;
        for (int row = 1; row <= 24; ++row) rows.push_back(host.local.Row(row));
    };
    EXPECT_TRUE(Chat(host)) << "ESC ends the chat";

    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[12], "");
    EXPECT_EQ(rows[2], "hi");
    EXPECT_EQ(rows[14], "yo");
    EXPECT_TRUE(ScreenBlank(host.local));
    EXPECT_EQ(host.PendingLocalKeys(), std::vector<uint16_t>{13});
    EXPECT_EQ(host.PendingKeys().size(), 2u) << "the caller's key stays with the host";
    EXPECT_EQ(Trace(host, {"HostMenuFunction", "HostChatEnd", "FlushLocalKeys", "StuffLocalKey"}),
              (std::vector<std::string>{"HostMenuFunction 20 OFF /Q", "HostMenuFunction 20 ON /Q",
                                        "HostChatEnd", "FlushLocalKeys", "StuffLocalKey 13 0"}));
    EXPECT_EQ(host.PacingDelays(),
              ScreenDelays("Sysop", "Caller") + 79 + 21 + 8 * static_cast<int>(std::strlen(kExitBanner)));
}

TEST_F(Commands, EscWipesTheTitleBarFromTheLeftAndTheStatusBarFromTheRightInStep) {
    TestHost host;
    host.Local("\x1b");
    Chat(host);
    // The wipe lies between the last poll and function 20.
    std::size_t poll = 0, menu = 0;
    for (std::size_t i = 0; i < host.calls.size(); ++i) {
        if (host.calls[i].name == "HostPollKey") poll = i;
        if (host.calls[i].name == "HostMenuFunction") menu = i;
    }
    std::vector<std::string> wipe;
    for (std::size_t i = poll + 1; i < menu; ++i) wipe.push_back(host.calls[i].args.at(1));
    std::vector<std::string> expected;
    for (int i = 1; i <= 79; ++i) {
        expected.push_back("\x1b[1;" + std::to_string(i) + "H");
        expected.push_back(" ");
        expected.push_back("\x1b[13;" + std::to_string(80 - i) + "H");
        expected.push_back(" ");
    }
    EXPECT_EQ(wipe, expected);
}

}  // namespace
}  // namespace frundak
