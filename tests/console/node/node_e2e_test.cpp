// The node end to end: frundak-host under a pseudo-terminal as the sysop's console, the telnet test
// client as the caller, the real plug-in file loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

#include "child_process.h"
#include "headless_board.h"
#include "host_process.h"
#include "ssh_caller.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

// A caller logged in at the menu of a node that runs for the test.
struct CallFixture : ::testing::Test {
    // Waits on both ends before returning: the caller's menu shows that the name was accepted, the
    // greeting on the sysop's screen that the console has caught up. The ASSERT macros need a void
    // function and, on failure, leave only this helper; the test body then runs on.
    void LogIn(CallerTerminal& caller, const std::string& name) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(name + "\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
        ASSERT_TRUE(sysop.WaitFor("Hello, " + name + ".")) << sysop.Screen().Text();
    }

    // P at the menu, a reason, and the sysop's C while the tune plays: the chat runs.
    void PageAndTakeTheChat(CallerTerminal& caller) {
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type("I would like to chat\r");
        ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
        sysop.Type("c");
        ASSERT_TRUE(sysop.WaitFor(kGreeting)) << sysop.Screen().Text();
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    }

    // Must stay above the console: members are built in the order of declaration, and the
    // console's initializer already calls HostArgs() on the folders. Destruction runs the other
    // way round, so the folders outlive the console. GoogleTest builds a new fixture for each
    // test, so no log or lock-out carries over.
    NodeFolders folders;
    SysopConsole sysop{folders.HostArgs()};
};

using NodeCall = CallFixture;

TEST_F(NodeCall, PagesTakesTheChatTypesFromBothSidesAndEndsWithEsc) {
    const int port = sysop.ListenPort();
    ASSERT_GT(port, 0) << sysop.Screen().Text();
    CallerTerminal caller(port);
    LogIn(caller, "Ann");
    EXPECT_FALSE(caller.Screen().Contains(kPagePrompt));
    PageAndTakeTheChat(caller);
    EXPECT_FALSE(caller.Screen().Contains(kPagePrompt));  // the prompt is the sysop's alone

    caller.Type("hello sysop");
    ASSERT_TRUE(sysop.WaitForRow(15, "hello sysop")) << sysop.Screen().Text();
    ASSERT_TRUE(caller.WaitFor("hello sysop"));
    sysop.Type("hi ann");
    ASSERT_TRUE(caller.WaitForRow(4, "hi ann")) << caller.Screen().Text();
    ASSERT_TRUE(sysop.WaitForRow(4, "hi ann"));

    sysop.Type("\x1b");  // a lone ESC ends the chat
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
    ASSERT_TRUE(sysop.WaitFor(kMenuPrompt)) << sysop.Screen().Text();
    EXPECT_NE(folders.Log().find("Chat with Ann ended after"), std::string::npos) << folders.Log();

    caller.Type("g");
    EXPECT_TRUE(caller.WaitClosed());
    EXPECT_TRUE(sysop.WaitFor(kWaitingScreen));
}

TEST_F(NodeCall, ShowsTheStatusLineAtTheMenuAndHidesItInTheChat) {
    CallerTerminal caller(sysop.ListenPort());
    LogIn(caller, "Ann");
    ASSERT_TRUE(sysop.WaitForRow(25, "Ann")) << sysop.Screen().Text();
    EXPECT_NE(sysop.Screen().Row(25).find("at the menu"), std::string::npos) << sysop.Screen().Row(25);
    EXPECT_FALSE(caller.Screen().Contains("at the menu"));  // the line is the sysop's alone
    PageAndTakeTheChat(caller);
    // An empty row can't be awaited the way a text can, so the pending output is taken in first
    // and row 25 is judged on the current screen.
    sysop.Drain();
    EXPECT_EQ(sysop.Screen().Row(25), "");
    sysop.Type("\x1b");
    ASSERT_TRUE(sysop.WaitFor(kMenuPrompt));
    EXPECT_TRUE(sysop.WaitForRow(25, "at the menu")) << sysop.Screen().Text();
}

TEST_F(NodeCall, EndsTheRunWhenTheCallerHangsUpInTheChatAndTakesTheNextCaller) {
    const int port = sysop.ListenPort();
    {
        CallerTerminal caller(port);
        LogIn(caller, "Ann");
        PageAndTakeTheChat(caller);
        caller.HangUp();
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen)) << sysop.Screen().Text();
    EXPECT_NE(folders.Log().find("Carrier lost"), std::string::npos) << folders.Log();
    EXPECT_NE(folders.Log().find("Chat with Ann ended with the line after "), std::string::npos)
        << folders.Log();
    CallerTerminal next(port);
    LogIn(next, "Bob");
    next.Type("p");
    EXPECT_TRUE(next.WaitFor(kReasonPrompt));  // the new call pages afresh
}

// A caller pastes 1 MiB and reads nothing of the echo: the sysop's Alt-H acts at once all the same,
// not once the caller has been waited for.
TEST_F(NodeCall, TheSysopsHangUpActsAtOnceWhileACallerPastesAndReadsNothing) {
    const int port = sysop.ListenPort();
    CallerTerminal caller(port);
    LogIn(caller, "Ann");
    PageAndTakeTheChat(caller);
    const std::string piece(16 * 1024, 'f');
    std::size_t pasted = 0;
    auto paste = [&] {
        // MSG_DONTWAIT keeps the test from blocking when the socket buffers are full, which must
        // happen at some point if the host stops reading. MSG_NOSIGNAL turns a write to a closed
        // line into an error instead of a SIGPIPE that would kill the test program. A send may
        // take only part of the piece, so the returned count is added, not 16 KiB.
        const ssize_t sent =
            send(caller.Descriptor(), piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) pasted += static_cast<std::size_t>(sent);
        return sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;  // false once the line is gone
    };
    // Pasting goes on until 256 KiB are out, which is 16 full pieces, or until 2 s have passed,
    // since a stalled line may never take that much. Alt-H then meets a call that is already under
    // load.
    const auto start = std::chrono::steady_clock::now();
    while (pasted < 256 * 1024 && std::chrono::steady_clock::now() - start < 2s) paste();
    sysop.AltKey('h');
    const auto hangUp = std::chrono::steady_clock::now();
    bool ended = false;
    // The loop waits up to 10 s although less than 5 s is demanded below, so a late hang-up is
    // reported as late and not as missing. Pasting continues up to 1 MiB to keep the pressure on
    // while the host hangs up.
    while (!ended && std::chrono::steady_clock::now() - hangUp < 10s) {
        if (pasted < 1024 * 1024) paste();
        ended = folders.Log().find("Call from Ann (") != std::string::npos;
        // Reads the console's output so that the host doesn't stall on a full pseudo-terminal, and
        // paces the loop. It is skipped once the call has ended, to keep it out of the measured
        // time.
        if (!ended) sysop.Drain(5ms);
    }
    EXPECT_TRUE(ended) << folders.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - hangUp, 5s);
    EXPECT_NE(folders.Log().find("The sysop hung up on Ann"), std::string::npos) << folders.Log();
}

TEST_F(NodeCall, EndsTheRunWhenTheCallerHangsUpDuringThePageTune) {
    const int port = sysop.ListenPort();
    {
        CallerTerminal caller(port);
        LogIn(caller, "Ann");
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt));
        caller.Type("I would like to chat\r");
        ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
        caller.HangUp();
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen, 5s)) << sysop.Screen().Text();
    EXPECT_NE(folders.Log().find("Carrier lost"), std::string::npos) << folders.Log();
    EXPECT_GT(CallerTerminal(port).WaitFor(kNamePrompt), 0);
}

TEST_F(NodeCall, DropsTheSysopsKeysLeftFromACallWhenItEnds) {
    const int port = sysop.ListenPort();
    {
        CallerTerminal caller(port);
        LogIn(caller, "Ann");
        sysop.Type("q\x1bh");  // a q and Alt-H in one read: the hang-up acts, the q is left queued
        ASSERT_TRUE(caller.WaitClosed()) << caller.Screen().Text();
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen)) << sysop.Screen().Text();
    CallerTerminal next(port);
    EXPECT_TRUE(next.WaitFor(kNamePrompt)) << sysop.Screen().Text();
}

TEST(BoardCalls, TellACallerPastTheLastNodeThatEveryNodeIsBusy) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs({"--nodes", "1"}));
    const int port = sysop.ListenPort();
    CallerTerminal first(port);
    ASSERT_TRUE(first.WaitFor(kNamePrompt)) << first.Screen().Text();
    first.Type("Ann\r\n");
    ASSERT_TRUE(first.WaitFor(kMenuPrompt));
    CallerTerminal second(port);
    EXPECT_TRUE(second.WaitFor("Every node is busy")) << second.Screen().Text();
    EXPECT_TRUE(second.WaitClosed());
    first.Type("p");
    EXPECT_TRUE(first.WaitFor(kReasonPrompt));  // the first call goes on
}

TEST_F(NodeCall, GivesACallerWithoutAnsiThePluginsRefusal) {
    CallerTerminal caller(sysop.ListenPort(), CallerOptions{"DUMB", false, false});
    ASSERT_TRUE(caller.WaitFor(kNamePrompt, 5s)) << caller.Screen().Text();
    EXPECT_TRUE(caller.CursorRequested());
    caller.Type("Dan\r\n");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt));
    caller.Type("p");
    EXPECT_TRUE(caller.WaitFor("No Way THe GRaVoK iS GoNNa CHaT WiTH a NoN-aNSi LaMeR!!!"))
        << caller.Screen().Text();
    EXPECT_TRUE(caller.WaitFor(kMenuPrompt));
    // The menu follows the refusal on the sysop's screen (its prompt two rows lower than before)
    // instead of clearing it away.
    ASSERT_TRUE(sysop.WaitForRow(1, "No Way THe GRaVoK iS GoNNa CHaT WiTH a NoN-aNSi LaMeR!!!"))
        << sysop.Screen().Text();
    EXPECT_TRUE(sysop.WaitForRow(10, kMenuPrompt)) << sysop.Screen().Text();
    // Looked at again once the menu is drawn: the refusal must still stand at the very start of
    // row 1.
    EXPECT_EQ(sysop.Screen().Row(1).find("No Way"), 0u) << sysop.Screen().Text();
    // A plain terminal gets no escape sequence after the probe.
    const std::string afterProbe = caller.Received().substr(caller.Received().find("\x1b[6n") + 4);
    // The probe, ESC [ 6 n, is four bytes long, hence the offset of 4: the search starts right
    // behind it, and no ESC may follow in anything this caller received.
    EXPECT_EQ(afterProbe.find('\x1b'), std::string::npos);
}

TEST_F(NodeCall, KeepsTheCallersEscapeSequencesOffTheSysopsScreen) {
    CallerTerminal caller(sysop.ListenPort());
    ASSERT_TRUE(caller.WaitFor(kNamePrompt));
    caller.Type("A\x1b[2J\x1b[31mnn\r\n");  // a clear and a colour inside the name
    ASSERT_TRUE(sysop.WaitFor("Hello, Ann.")) << sysop.Screen().Text();
    PageAndTakeTheChat(caller);
    caller.Type("x\x1b[2J\x1b]0;owned\x07y\x1b[Az");
    ASSERT_TRUE(sysop.WaitForRow(15, "z")) << sysop.Screen().Text();
    EXPECT_EQ(sysop.Screen().Row(15).substr(0, 2), "xy") << sysop.Screen().Text();
    EXPECT_TRUE(sysop.Screen().Contains(kGreeting));  // nothing was cleared
}

TEST_F(NodeCall, HangsUpAtOnceOnAltH) {
    CallerTerminal caller(sysop.ListenPort());
    LogIn(caller, "Ann");
    PageAndTakeTheChat(caller);
    sysop.AltKey('h');
    EXPECT_TRUE(caller.WaitClosed());
    EXPECT_TRUE(sysop.WaitFor(kWaitingScreen));
    EXPECT_NE(folders.Log().find("The sysop hung up on Ann"), std::string::npos) << folders.Log();
}

TEST_F(NodeCall, LocksTheCallerOutOnAltLAndRefusesThemAtTheNextConnect) {
    const int port = sysop.ListenPort();
    {
        CallerTerminal caller(port);
        LogIn(caller, "Mallory");
        sysop.AltKey('l');
        EXPECT_TRUE(caller.WaitFor("locked you out")) << caller.Screen().Text();
        EXPECT_TRUE(caller.WaitClosed());
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen));
    CallerTerminal again(port);
    EXPECT_TRUE(again.WaitFor("You are locked out of this node.")) << again.Screen().Text();
    EXPECT_TRUE(again.WaitClosed());
    EXPECT_FALSE(again.Screen().Contains(kNamePrompt));  // the address is refused at once
}

// The store stops taking writes after the caller came in (a full disk would refuse the same way): the
// caller is only hung up, told so, and may call again; nobody hears of a lock-out that is not there.
TEST_F(NodeCall, TellsBothSidesWhenALockOutCannotBeStoredAndLetsTheCallerBackIn) {
    const int port = sysop.ListenPort();
    const std::filesystem::path store = std::filesystem::path(folders.data) / "lockouts.db";
    {
        CallerTerminal caller(port);
        LogIn(caller, "Mallory");
        std::filesystem::remove(store);
        std::filesystem::create_directory(store);
        sysop.AltKey('l');
        EXPECT_TRUE(caller.WaitFor("a lock-out could not be stored")) << caller.Screen().Text();
        EXPECT_FALSE(caller.Screen().Contains("locked you out"));
        EXPECT_TRUE(caller.WaitClosed());
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen));
    EXPECT_NE(sysop.Output().find("The lock-out could not be stored"), std::string::npos) << sysop.Output();
    EXPECT_NE(folders.Log().find("The lock-out of Mallory could not be stored"), std::string::npos)
        << folders.Log();
    EXPECT_EQ(folders.Log().find("Mallory is locked out"), std::string::npos) << folders.Log();
    std::filesystem::remove(store);
    CallerTerminal again(port);
    EXPECT_TRUE(again.WaitFor(kNamePrompt)) << again.Screen().Text();
}

TEST_F(NodeCall, TellsACallerWithASmallWindowOnceBeforeTheName) {
    CallerTerminal caller(sysop.ListenPort());
    // Telnet's IAC WILL NAWS, the client's offer to report its window size.
    const std::string willNaws("\xff\xfb\x1f", 3);
    // IAC SB NAWS, then width and height as two bytes each, high byte first, then IAC SE: 00 46 is
    // 70 and 00 14 is 20. The length 9 must be given because the data contains zero bytes; without
    // it the string would end after three.
    const std::string size("\xff\xfa\x1f\x00\x46\x00\x14\xff\xf0", 9);  // 70 x 20
    caller.SendRaw(willNaws + size);
    ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
    EXPECT_TRUE(caller.Screen().Contains("Your window is 70 x 20; the chat needs 80 x 25."))
        << caller.Screen().Text();
    caller.Type("\r\n");  // no name: asked again, without the note
    ASSERT_TRUE(caller.WaitFor("A name of 1 to 35 letters")) << caller.Screen().Text();
    const std::string text = caller.Screen().Text();
    // The first and the last occurrence are at the same place, so the note stands there once at
    // most. Both searches would also agree if it were absent, which is why its presence is checked
    // separately above.
    EXPECT_EQ(text.find("Your window"), text.rfind("Your window"));
}

TEST_F(NodeCall, GivesAnXtermCallerUtf8) {
    // The login and the page run as for the other callers; the terminal type and options are what
    // differ. The frame and the shaded bar lie outside ASCII, so they show whether the encoding
    // suits this terminal.
    CallerTerminal caller(sysop.ListenPort(), CallerOptions{"XTERM-256COLOR", true, true});
    LogIn(caller, "Ann");
    PageAndTakeTheChat(caller);
    EXPECT_TRUE(caller.Screen().Contains("┌────")) << caller.Screen().Text();
    EXPECT_TRUE(caller.Screen().Contains("░▒▓█▓▒░"));
}

TEST(NodeConsole, IsRestoredWhenTheSysopEndsTheNode) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs());
    // A port number shows that the host is up. Without this wait the check for raw mode could run
    // before the host has switched the terminal over.
    ASSERT_GT(sysop.ListenPort(), 0);
    EXPECT_FALSE(sysop.TerminalRestored());  // raw while it runs
    sysop.Type("q");
    EXPECT_EQ(sysop.WaitExit(), 0);
    EXPECT_TRUE(sysop.TerminalRestored());
}

// A caller who says nothing is warned and then let go, and the node is free for the next.
TEST(BoardCalls, LetASilentCallerGoAfterTheIdleLimit) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs({"--nodes", "1", "--idle-login", "2"}));
    const int port = sysop.ListenPort();
    {
        CallerTerminal silent(port);
        ASSERT_TRUE(silent.WaitFor(kNamePrompt)) << silent.Screen().Text();
        EXPECT_TRUE(silent.WaitFor("Are you still there?")) << silent.Screen().Text();
        EXPECT_TRUE(silent.WaitFor(kIdleEnd)) << silent.Screen().Text();
        EXPECT_TRUE(silent.WaitClosed());
    }
    CallerTerminal next(port);
    EXPECT_TRUE(next.WaitFor(kNamePrompt)) << next.Screen().Text();
    EXPECT_NE(folders.Log().find("was let go for idling 2 s"), std::string::npos) << folders.Log();
    EXPECT_NE(folders.Log().find(", idle"), std::string::npos) << folders.Log();
}

// The last words a caller gets before the board hangs up end with their line end: the cursor stands at
// the start of a fresh line, where the caller's own client writes on ("Connection closed by foreign
// host."), with the words on the row above.
struct LastWords {
    const char* name;
    std::vector<std::string> options;
    // Plays the call up to the hang-up; the last caller of the list is the one whose screen is read.
    std::function<void(NodeFolders&, SysopConsole&, std::vector<std::unique_ptr<CallerTerminal>>&)> play;
    const char* words;
};

void LogInAs(SysopConsole& sysop, CallerTerminal& caller, const std::string& name) {
    ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
    caller.Type(name + "\r");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
    ASSERT_TRUE(sysop.WaitFor("Hello, " + name + ".")) << sysop.Screen().Text();
}

TEST(CallEnds, LeaveTheCallersCursorAtTheStartOfAFreshLine) {
    using Callers = std::vector<std::unique_ptr<CallerTerminal>>;
    const auto call = [](SysopConsole& sysop, Callers& callers) -> CallerTerminal& {
        callers.push_back(std::make_unique<CallerTerminal>(sysop.ListenPort()));
        return *callers.back();
    };
    const LastWords cases[] = {
        {"goodbye",
         {},
         [&](NodeFolders&, SysopConsole& sysop, Callers& callers) {
             CallerTerminal& caller = call(sysop, callers);
             LogInAs(sysop, caller, "Ann");
             caller.Type("g");
         },
         "Goodbye, Ann. Call again!"},
        {"no name",
         {},
         [&](NodeFolders&, SysopConsole& sysop, Callers& callers) { call(sysop, callers).Type("\r\r\r"); },
         "Goodbye."},
        {"idle",
         {"--idle-login", "1"},
         [&](NodeFolders&, SysopConsole& sysop, Callers& callers) { call(sysop, callers); },
         "Idle time is up. Goodbye."},
        {"locked out by the sysop",
         {},
         [&](NodeFolders&, SysopConsole& sysop, Callers& callers) {
             CallerTerminal& caller = call(sysop, callers);
             LogInAs(sysop, caller, "Mallory");
             sysop.AltKey('l');
         },
         "The sysop has locked you out of this node."},
        {"locked out at the connect",
         {},
         [&](NodeFolders&, SysopConsole& sysop, Callers& callers) {
             CallerTerminal& first = call(sysop, callers);
             LogInAs(sysop, first, "Mallory");
             sysop.AltKey('l');
             ASSERT_TRUE(first.WaitClosed());
             ASSERT_TRUE(sysop.WaitFor(kWaitingScreen)) << sysop.Screen().Text();
             call(sysop, callers);
         },
         "You are locked out of this node."},
        {"closed for a moment",
         {},
         [&](NodeFolders& folders, SysopConsole& sysop, Callers& callers) {
             std::filesystem::create_directory(std::filesystem::path(folders.data) / "lockouts.db");
             call(sysop, callers);
         },
         "The board is closed for a moment. Please call again soon."},
        {"busy",
         {"--nodes", "1"},
         [&](NodeFolders&, SysopConsole& sysop, Callers& callers) {
             ASSERT_TRUE(call(sysop, callers).WaitFor(kNamePrompt));
             call(sysop, callers);
         },
         "Every node is busy just now. Please call again in a few minutes."},
    };
    for (const LastWords& c : cases) {
        SCOPED_TRACE(c.name);
        NodeFolders folders;
        SysopConsole sysop(folders.HostArgs(c.options));
        ASSERT_GT(sysop.ListenPort(), 0) << sysop.Screen().Text();
        Callers callers;
        c.play(folders, sysop, callers);
        ASSERT_FALSE(callers.empty());
        CallerTerminal& caller = *callers.back();
        ASSERT_TRUE(caller.WaitClosed()) << caller.Screen().Text();
        const Cell cursor = caller.Screen().Cursor();
        EXPECT_EQ(cursor.column, 1) << caller.Screen().Text();
        EXPECT_EQ(caller.Screen().Row(cursor.row), "") << caller.Screen().Text();
        ASSERT_GT(cursor.row, 1) << caller.Screen().Text();
        EXPECT_NE(caller.Screen().Row(cursor.row - 1).find(c.words), std::string::npos)
            << caller.Screen().Text();
    }
}

// The same over SSH, where the client's own words at the end ("Connection to ... closed.") would run on
// where the cursor stands too.
TEST(CallEnds, LeaveAnSshCallersCursorAtTheStartOfAFreshLine) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs({"--ssh", "127.0.0.1:0"}));
    ASSERT_GT(sysop.ListenPort(), 0) << sysop.Screen().Text();
    static const std::regex kStarted("SSH on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    std::string log;
    ASSERT_TRUE(Eventually([&] { return std::regex_search(log = folders.Log(), match, kStarted); })) << log;
    SshCaller caller(std::stoi(match[1]));
    ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
    caller.Type("Ann\r");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
    caller.Type("g");
    ASSERT_TRUE(caller.WaitClosed()) << caller.Screen().Text();
    const Cell cursor = caller.Screen().Cursor();
    EXPECT_EQ(cursor.column, 1) << caller.Screen().Text();
    EXPECT_EQ(caller.Screen().Row(cursor.row), "") << caller.Screen().Text();
    ASSERT_GT(cursor.row, 1) << caller.Screen().Text();
    EXPECT_NE(caller.Screen().Row(cursor.row - 1).find("Goodbye, Ann. Call again!"), std::string::npos)
        << caller.Screen().Text();
}

TEST(NodeConsole, IsRestoredWhenTheBoardIsStopped) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs());
    ASSERT_GT(sysop.ListenPort(), 0);
    kill(sysop.Pid(), SIGTERM);
    // An exit status of 0 means that the host handled the signal and ended in order; a process
    // killed by SIGTERM has no normal exit status.
    EXPECT_EQ(sysop.WaitExit(), 0);
    EXPECT_TRUE(sysop.TerminalRestored());
}

TEST(NodeConsole, RunsTheChatLocallyWithoutACaller) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs({"--local"}));
    ASSERT_TRUE(sysop.WaitForRow(3, kGreeting)) << sysop.Screen().Text();
    sysop.Type("local words");
    ASSERT_TRUE(sysop.WaitForRow(4, "local words")) << sysop.Screen().Text();
    sysop.Type("\x1b");
    EXPECT_EQ(sysop.WaitExit(), 0);
    EXPECT_TRUE(sysop.TerminalRestored());
}

TEST(NodeStart, NamesTheReasonTheHostLogCannotBeWritten) {
    NodeFolders folders;
    std::filesystem::create_directory(folders.data + "/frundak-host.log");
    SysopConsole sysop(folders.HostArgs());
    EXPECT_EQ(sysop.WaitExit(), 1);
    EXPECT_TRUE(sysop.Screen().Contains("frundak-host.log: the host log cannot be written (Is a directory)"))
        << sysop.Screen().Text();
}

// Without a terminal the local chat would write its screen into a pipe and wait for keys that never
// come: it says so and ends.
TEST(NodeConsole, RefusesTheLocalChatWithoutATerminal) {
    NodeFolders folders;
    const ProgramResult run = RunProgram(HostProgram(), folders.HostArgs({"--local"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.output,
        "frundak-host: --local: the chat runs on a terminal (standard input and output), and none is here\n");
}

TEST(NodeStart, NamesAMissingPluginFileAndFails) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs({"--plugin", folders.data + "/nothing.so"}));
    EXPECT_EQ(sysop.WaitExit(), 1);
    EXPECT_TRUE(sysop.Screen().Contains("nothing.so: no such plug-in file")) << sysop.Screen().Text();
}

TEST(NodeStart, NamesAFileThatIsNoPluginAndFails) {
    NodeFolders folders;
    SysopConsole sysop(folders.HostArgs({"--plugin", folders.config + "/frundak.ini"}));
    EXPECT_EQ(sysop.WaitExit(), 1);
    EXPECT_TRUE(sysop.Screen().Contains("frundak.ini: cannot be loaded as a plug-in (invalid ELF header"))
        << sysop.Screen().Text();
}

// Callers in the chat hang up while the board is stopped: every node ends cleanly and logs its call's
// end, however the hang-ups and the stop signal meet in a node's turn. Many rounds, as they meet by chance.
TEST(BoardStop, CallersHangingUpAsTheBoardStopsLeaveEveryNodeClean) {
    constexpr int kCallers = 12;
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NodeFolders folders;
        folders.SetIni("pagelen", "0");  // no page to ring: the chat starts at once
        HeadlessBoard board(folders, {"--nodes", std::to_string(kCallers)});
        const int port = board.Port();
        ASSERT_GT(port, 0) << board.Output();
        std::vector<std::unique_ptr<CallerTerminal>> callers;
        for (int i = 0; i < kCallers; ++i) callers.push_back(std::make_unique<CallerTerminal>(port));
        const std::pair<const char*, std::string> steps[] = {
            {kNamePrompt, ""}, {kMenuPrompt, "p"}, {kReasonPrompt, "to chat\r"}, {kGreeting, ""}};
        for (const auto& [awaited, reply] : steps) {
            for (int i = 0; i < kCallers; ++i) {
                ASSERT_TRUE(callers[i]->WaitFor(awaited)) << callers[i]->Screen().Text() << folders.Log();
                callers[i]->Type(reply.empty() && awaited == kNamePrompt ? "Caller" + std::to_string(i) + "\r"
                                                                         : reply);
            }
        }
        for (int i = 0; i < kCallers; ++i) callers[i]->Type("typing on");
        for (int i = 0; i < kCallers; i += 2) callers[i]->HangUp();
        kill(board.Pid(), SIGTERM);
        for (int i = 1; i < kCallers; i += 2) callers[i]->HangUp();  // within the chats' moment to end
        const std::optional<int> status = board.WaitExit();
        ASSERT_TRUE(status) << folders.Log();
        const std::string log = folders.Log();
        EXPECT_EQ(log.find("crash ("), std::string::npos) << log;
        for (int node = 1; node <= kCallers; ++node) {
            EXPECT_NE(log.find("Node " + std::to_string(node) + " ended: Caller"), std::string::npos)
                << "node " << node << "\n"
                << log;
        }
    }
}

}  // namespace
}  // namespace frundak::e2e
