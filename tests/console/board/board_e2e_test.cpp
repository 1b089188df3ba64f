// The board end to end: frundak-host as the board under a pseudo-terminal (its own sysop console runs
// there and follows calls), callers on the telnet test client, further consoles of `frundak-host sysop`
// under pseudo-terminals of their own, the real plug-in loaded in every node.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "functions/rz_peer.h"
#include "host_process.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kDetach[] = "\x1d";
constexpr char kReadOnly[] = "Read-only: another console has the keyboard.";

// Rows of the chat's panes: the sysop's first line, the caller's first line.
constexpr int kSysopPaneRow = 4;
constexpr int kCallerPaneRow = 15;
// The rows of the node list between its heading and its keys.
constexpr int kFirstListRow = 4;
constexpr int kLastListRow = 23;

// A board on its own terminal with nodes for the test, and what a test does with its callers.
struct BoardFixture : ::testing::Test {
    using Options = std::function<std::vector<std::string>(NodeFolders&)>;
    // The board's options beyond the folders; they may write files of the test into the folders first.
    explicit BoardFixture(const Options& options = [](NodeFolders&) { return Nodes(2); })
        : board(folders.HostArgs(options(folders))) {}

    static std::vector<std::string> Nodes(int count) { return {"--nodes", std::to_string(count)}; }

    std::string RunFolder() const { return folders.data + "/run"; }

    int Port() {
        if (port == 0) port = board.ListenPort();
        return port;
    }

    // Logs the caller in; the board's console, following calls, shows the node greeting them.
    void LogIn(CallerTerminal& caller, const std::string& name, SysopConsole* watching = nullptr) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(name + "\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
        if (watching != nullptr) {
            ASSERT_TRUE(watching->WaitFor("Hello, " + name + ".")) << watching->Screen().Text();
        }
    }

    void Page(CallerTerminal& caller, const std::string& reason) {
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type(reason + "\r");
    }

    // The caller pages and the attached console takes the chat with C.
    void ChatThroughAPage(CallerTerminal& caller, SysopConsole& sysop) {
        Page(caller, "I would like to chat");
        ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
        sysop.Type("c");
        ASSERT_TRUE(sysop.WaitFor(kGreeting)) << sysop.Screen().Text();
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    }

    // Words both ways through a running chat, seen in the right pane on both screens.
    void TalkBothWays(CallerTerminal& caller, SysopConsole& sysop, const std::string& callerWords,
                      const std::string& sysopWords) {
        caller.Type(callerWords);
        EXPECT_TRUE(sysop.WaitForRow(kCallerPaneRow, callerWords)) << sysop.Screen().Text();
        sysop.Type(sysopWords);
        EXPECT_TRUE(caller.WaitForRow(kSysopPaneRow, sysopWords)) << caller.Screen().Text();
    }

    // From the node the console is attached to, back to the list and on to another node.
    void SwitchTo(SysopConsole& sysop, int node) {
        sysop.Type(kDetach);
        ASSERT_TRUE(sysop.WaitForRow(1, kListTitle)) << sysop.Screen().Text();
        sysop.Type(std::to_string(node));
        ASSERT_TRUE(sysop.WaitUntilGone(kListTitle)) << sysop.Screen().Text();
    }

    // Another console from its own terminal, at the list or attached to a node at once.
    std::vector<std::string> SysopArgs(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"sysop", "--data", folders.data, "--run", RunFolder()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    NodeFolders folders;
    SysopConsole board;
    int port = 0;
};

using BoardConsole = BoardFixture;

TEST_F(BoardConsole, ChatsWithTwoCallersOnTwoNodesInTurn) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);  // the console follows the first call to node 1
    ChatThroughAPage(ann, board);
    TalkBothWays(ann, board, "ann here", "hello ann");

    CallerTerminal bob(Port());
    LogIn(bob, "Bob");  // the console stays with Ann's chat
    EXPECT_FALSE(board.Screen().Contains("Hello, Bob."));
    board.Type(kDetach);
    // At the list; a console that learns of Bob's call only now follows it there by itself.
    ASSERT_TRUE(board.WaitFor("Bob")) << board.Screen().Text();
    if (board.Screen().Row(1).find(kListTitle) != std::string::npos) {
        EXPECT_TRUE(board.Screen().Contains("Ann")) << board.Screen().Text();
        EXPECT_TRUE(board.Screen().Contains("in chat")) << board.Screen().Text();
        EXPECT_TRUE(board.WaitFor("at the menu")) << board.Screen().Text();  // Bob's state may lag his screen
        board.Type("2");
    }
    ASSERT_TRUE(board.WaitFor("Hello, Bob.")) << board.Screen().Text();  // node 2's present screen
    board.AltKey('c');
    ASSERT_TRUE(bob.WaitFor(kGreeting)) << bob.Screen().Text();
    ASSERT_TRUE(board.WaitFor(kGreeting)) << board.Screen().Text();
    TalkBothWays(bob, board, "bob here", "hello bob");
    EXPECT_FALSE(ann.Screen().Contains("hello bob"));

    SwitchTo(board, 1);
    ASSERT_TRUE(board.WaitForRow(kCallerPaneRow, "ann here")) << board.Screen().Text();  // repainted
    ann.Type(" again");
    ASSERT_TRUE(board.WaitForRow(kCallerPaneRow, "ann here again")) << board.Screen().Text();
    board.Type(" and back");
    ASSERT_TRUE(ann.WaitForRow(kSysopPaneRow, "hello ann and back")) << ann.Screen().Text();
    bob.Drain();
    EXPECT_FALSE(bob.Screen().Contains("and back"));  // node 2 got none of node 1's keys

    board.Type("\x1b");  // ESC ends Ann's chat; Bob's goes on
    ASSERT_TRUE(ann.WaitFor(kMenuPrompt)) << ann.Screen().Text();
    SwitchTo(board, 2);
    ASSERT_TRUE(board.WaitForRow(kSysopPaneRow, "hello bob")) << board.Screen().Text();
}

TEST_F(BoardConsole, TellsOfAPageOnAnotherNodeAndAListConsoleHighlightsIt) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    ChatThroughAPage(ann, board);  // a console at a node's menu would follow the page instead
    SysopConsole lister(SysopArgs({"--no-follow"}));
    ASSERT_TRUE(lister.WaitFor("Ann")) << lister.Screen().Text();
    // A second console says whose board it watches, from what the board wrote in the run folder.
    EXPECT_TRUE(lister.Screen().Contains("The board of callers on 127.0.0.1:" + std::to_string(Port())))
        << lister.Screen().Text();

    CallerTerminal bob(Port());
    LogIn(bob, "Bob");
    ASSERT_TRUE(lister.WaitFor("Bob")) << lister.Screen().Text();
    const std::size_t boardBefore = board.Output().size();
    const std::size_t listerBefore = lister.Output().size();
    Page(bob, "printer on fire");

    // The board's console is in node 1's chat: a notice on its bottom row and a bell.
    ASSERT_TRUE(board.WaitForRow(25, "Node 2 pages: Bob: printer on fire")) << board.Screen().Text();
    EXPECT_NE(board.Output().find('\x07', boardBefore), std::string::npos);
    EXPECT_TRUE(board.Screen().Contains(kGreeting));  // still node 1's screen

    // The list console stays at the list, rings, and shows node 2 in the page colours with the reason.
    ASSERT_TRUE(lister.WaitFor("reason: printer on fire")) << lister.Screen().Text();
    EXPECT_NE(lister.Output().find('\x07', listerBefore), std::string::npos);
    EXPECT_TRUE(lister.Screen().Contains(kListTitle));
    int bobRow = 0;
    int annRow = 0;
    for (int row = kFirstListRow; row <= kLastListRow; ++row) {
        if (lister.Screen().Row(row).find("Bob") != std::string::npos && bobRow == 0) bobRow = row;
        if (lister.Screen().Row(row).find("Ann") != std::string::npos && annRow == 0) annRow = row;
    }
    ASSERT_GT(bobRow, 0);
    ASSERT_GT(annRow, 0);
    EXPECT_NE(lister.Screen().Row(bobRow).find("paging"), std::string::npos) << lister.Screen().Row(bobRow);
    const int bobColumn = static_cast<int>(lister.Screen().Row(bobRow).find("Bob")) + 1;
    EXPECT_EQ(lister.Screen().Background(bobColumn, bobRow), 4);  // red
    EXPECT_EQ(lister.Screen().Colour(bobColumn, bobRow), 14);     // yellow
    EXPECT_EQ(lister.Screen().Background(bobColumn, bobRow + 1), 4);
    EXPECT_NE(lister.Screen().Background(bobColumn, annRow), 4);  // node 1 is not highlighted

    // The board's console goes to the paging node from the list and answers there.
    SwitchTo(board, 2);
    ASSERT_TRUE(board.WaitFor(kPagePrompt)) << board.Screen().Text();
    board.Type("c");
    EXPECT_TRUE(bob.WaitFor(kGreeting)) << bob.Screen().Text();
}

TEST_F(BoardConsole, ShowsASecondConsoleTheSameCellsAndKeepsItsKeysFromTheNode) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    ChatThroughAPage(ann, board);
    TalkBothWays(ann, board, "the caller types", "the sysop answers");

    SysopConsole watcher(SysopArgs({"--node", "1"}));
    ASSERT_TRUE(watcher.WaitForRow(25, kReadOnly)) << watcher.Screen().Text();
    ASSERT_TRUE(watcher.WaitForRow(kCallerPaneRow, "the caller types")) << watcher.Screen().Text();
    board.Drain();
    for (int row = 1; row < 25; ++row) {
        EXPECT_EQ(watcher.Screen().Row(row), board.Screen().Row(row)) << "row " << row;
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(watcher.Screen().Colour(column, row), board.Screen().Colour(column, row))
                << "column " << column << ", row " << row;
            ASSERT_EQ(watcher.Screen().Background(column, row), board.Screen().Background(column, row))
                << "column " << column << ", row " << row;
        }
    }
    EXPECT_EQ(watcher.Screen().Cursor(), board.Screen().Cursor());

    watcher.Type("zq");
    watcher.AltKey('h');      // not even the hang-up
    board.Type(" and more");  // the holder's keys pass; the watcher sees them as live output
    ASSERT_TRUE(ann.WaitForRow(kSysopPaneRow, "the sysop answers and more")) << ann.Screen().Text();
    ASSERT_TRUE(watcher.WaitForRow(kSysopPaneRow, "the sysop answers and more")) << watcher.Screen().Text();
    ann.Drain();
    EXPECT_TRUE(ann.Connected());
    EXPECT_FALSE(ann.Closed());
    EXPECT_EQ(ann.Received().find("zq"), std::string::npos);
    EXPECT_EQ(board.Screen().Row(kSysopPaneRow).find("zq"), std::string::npos);
}

TEST_F(BoardConsole, NamesTheCallerInTheLineOfTheCallsEnd) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    ann.Type("g");
    ASSERT_TRUE(ann.WaitClosed());
    ASSERT_TRUE(Eventually([&] { return folders.Log().find("Node 1 ended: ") != std::string::npos; }))
        << folders.Log();
    EXPECT_NE(folders.Log().find("Node 1 ended: Ann from 127.0.0.1, "), std::string::npos) << folders.Log();
}

struct OneNodeBoard : BoardFixture {
    OneNodeBoard() : BoardFixture([](NodeFolders&) { return Nodes(1); }) {}
};

TEST_F(OneNodeBoard, ReapsANodeKilledMidChatAndServesTheNextCallerInItsSlot) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    ChatThroughAPage(ann, board);
    const pid_t node = NodePid(folders.Log(), 1);
    ASSERT_GT(node, 0) << folders.Log();
    ASSERT_EQ(kill(node, SIGKILL), 0);

    EXPECT_TRUE(ann.WaitClosed()) << ann.Screen().Text();
    ASSERT_TRUE(Eventually([&] { return folders.Log().find("crash (SIGKILL)") != std::string::npos; }))
        << folders.Log();
    ASSERT_TRUE(board.WaitFor("Node 1 has ended.")) << board.Screen().Text();

    CallerTerminal bob(Port());  // the one slot is free again, and its left-over socket is replaced
    LogIn(bob, "Bob", &board);
    EXPECT_EQ(Occurrences(folders.Log(), "Node 1: call from "), 2u) << folders.Log();
    EXPECT_NE(NodePid(folders.Log(), 1), node);
    ChatThroughAPage(bob, board);
    TalkBothWays(bob, board, "new caller", "welcome");
}

TEST_F(BoardConsole, SavesAMessageBeingWrittenAsUnfinishedWhenTheBoardIsStopped) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    Page(ann, "Nobody answers");
    ASSERT_TRUE(board.WaitFor(kPagePrompt)) << board.Screen().Text();
    board.Type("a");
    ASSERT_TRUE(ann.WaitFor(kMessageOffer)) << ann.Screen().Text();
    ann.Type("y");
    ASSERT_TRUE(ann.WaitFor("/S to save")) << ann.Screen().Text();
    ann.Type("Half a thought\r");
    ASSERT_TRUE(board.WaitFor("Half a thought")) << board.Screen().Text();

    ASSERT_EQ(kill(board.Pid(), SIGTERM), 0);
    EXPECT_EQ(board.WaitExit(), 0);
    EXPECT_TRUE(ann.WaitClosed());
    EXPECT_TRUE(board.TerminalRestored());
    const ProgramResult list = RunProgram(HostProgram(), {"--data", folders.data, "messages"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("Ann"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Nobody answers (unfinished)"), std::string::npos) << list.output;
    EXPECT_NE(folders.Log().find("Node 1 ended: "), std::string::npos) << folders.Log();
    EXPECT_NE(folders.Log().find(", stopped\n"), std::string::npos) << folders.Log();
}

// Chat hours from board.ini: a day without hours (daily empty) means the sysop is never there, so a
// page does not ring: the caller hears so at once and is offered the message, as after no answer.
struct AwayBoard : BoardFixture {
    AwayBoard()
        : BoardFixture([](NodeFolders& made) {
              made.WriteConfigFile("board.ini", "[board]\nnodes = 1\n\n[hours]\ndaily =\n");
              return std::vector<std::string>{};
          }) {}
};

TEST_F(AwayBoard, APageOutsideTheChatHoursIsToldAtOnceAndOfferedTheMessage) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    const auto paged = Clock::now();
    ann.Type("p");
    ASSERT_TRUE(ann.WaitFor(kMessageOffer)) << ann.Screen().Text();
    EXPECT_LT(Clock::now() - paged, 8s);  // the page's twenty plays of its long note would take far longer
    // The hours first, then the offer; no reason asked, nothing rings, no bar.
    EXPECT_EQ(ann.Screen().Row(3), " The sysop is not available now. No chat hours today.")
        << ann.Screen().Text();
    EXPECT_EQ(ann.Screen().Row(5), " Leave a message? (Y/N)") << ann.Screen().Text();
    EXPECT_FALSE(ann.Screen().Contains(kReasonPrompt));
    EXPECT_FALSE(ann.Screen().Contains("\u2588"));  // a filled step of the bar
    EXPECT_NE(folders.Log().find("Page while the sysop is away"), std::string::npos) << folders.Log();
    ann.Type("n");
    ASSERT_TRUE(ann.WaitFor(kMenuPrompt)) << ann.Screen().Text();
    EXPECT_TRUE(Eventually([&] {
        return folders.Log().find("Page by Ann (127.0.0.1): outside the hours; no reason given") !=
               std::string::npos;
    })) << folders.Log();
}

// The page hook: a script of the test's own that writes the environment it was given to a file.
struct PageHookBoard : BoardFixture {
    PageHookBoard()
        : BoardFixture([](NodeFolders& made) {
              std::vector<std::string> options = Nodes(1);
              options.insert(options.end(), {"--on-page", WriteHookScript(made)});
              return options;
          }) {}

    static std::string HookFolder(const NodeFolders& made) { return made.config + "/hook"; }
    std::string HookFolder() const { return HookFolder(folders); }

    static std::string WriteHookScript(const NodeFolders& made) {
        std::filesystem::create_directories(HookFolder(made));
        const std::string script = HookFolder(made) + "/on-page";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "cd \"${0%/*}\" || exit 1\n"
                                 "env > page.env.part && mv page.env.part page.env\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }

    // The page's three values in the environment the hook wrote down.
    std::map<std::string, std::string> HookValues() const {
        std::map<std::string, std::string> values;
        std::istringstream lines(ReadFile(HookFolder() + "/page.env"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = line.substr(0, equals);
            if (name == "FRUNDAK_NODE" || name == "FRUNDAK_CALLER" || name == "FRUNDAK_REASON")
                values[name] = line.substr(equals + 1);
        }
        return values;
    }
};

TEST_F(PageHookBoard, GetsTheNodeTheCallerAndTheReasonAsTypedAndRunsNothingOfIt) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann", &board);
    const pid_t node = NodePid(folders.Log(), 1);
    ASSERT_GT(node, 0) << folders.Log();
    const std::filesystem::path nodeFolder =
        std::filesystem::read_symlink("/proc/" + std::to_string(node) + "/cwd");
    const std::string reason = "$(touch x) `touch y`; touch z";
    Page(ann, reason);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(HookFolder() + "/page.env"); }))
        << folders.Log();

    const std::map<std::string, std::string> values = HookValues();
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"FRUNDAK_CALLER", "Ann"}, {"FRUNDAK_NODE", "1"}, {"FRUNDAK_REASON", reason}}));
    ASSERT_TRUE(Eventually([&] { return folders.Log().find("The page hook") != std::string::npos; }))
        << folders.Log();
    EXPECT_NE(folders.Log().find("exit code 0"), std::string::npos) << folders.Log();
    for (const std::filesystem::path& folder :
         {std::filesystem::path(HookFolder()), nodeFolder, std::filesystem::path(folders.data),
          std::filesystem::path(folders.config)}) {
        for (const char* name : {"x", "y", "z"}) {
            EXPECT_FALSE(std::filesystem::exists(folder / name)) << (folder / name);
        }
    }
}

}  // namespace
}  // namespace frundak::e2e

namespace frundak::e2e {
namespace {

// The board's own console names every way in it serves, so the sysop knows where callers come from.
// A file in the way of node 1's socket, put there before the board starts.
struct BlockedNodeBoard : BoardFixture {
    BlockedNodeBoard()
        : BoardFixture([](NodeFolders& made) {
              const std::string run = made.data + "/run";
              std::filesystem::create_directories(run);
              std::filesystem::permissions(run, std::filesystem::perms::owner_all);
              std::ofstream(run + "/node1.sock") << "not a socket";
              return Nodes(2);
          }) {}
};

TEST_F(BlockedNodeBoard, ListsTheNodeNumberItSkipsOnAConsoleOfTheRunFolder) {
    CallerTerminal ann(Port());
    LogIn(ann, "Ann");
    ASSERT_NE(folders.Log().find("Node 2: call from"), std::string::npos) << folders.Log();

    SysopConsole watcher(SysopArgs({}));
    ASSERT_TRUE(watcher.WaitFor("Node 1 skipped: ")) << watcher.Screen().Text();
    ASSERT_TRUE(watcher.WaitFor("Ann")) << watcher.Screen().Text();
    int nodeRow = 0;
    int skippedRow = 0;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = watcher.Screen().Row(row);
        if (text.find("Ann") != std::string::npos) nodeRow = row;
        if (text.find("Node 1 skipped: ") != std::string::npos) skippedRow = row;
    }
    EXPECT_GE(nodeRow, kFirstListRow) << watcher.Screen().Text();
    EXPECT_GT(skippedRow, nodeRow) << watcher.Screen().Text();
    EXPECT_LE(skippedRow, kLastListRow) << watcher.Screen().Text();
    EXPECT_EQ(
        watcher.Screen().Row(skippedRow).find(" Node 1 skipped: node1.sock is in the way, it is a file"), 0U)
        << watcher.Screen().Text();
    EXPECT_EQ(watcher.Screen().Colour(2, skippedRow), watcher.Screen().Colour(2, nodeRow));

    // The board's own console lists it as well.
    board.Type(kDetach);
    EXPECT_TRUE(board.WaitFor("Node 1 skipped: node1.sock is in the way")) << board.Screen().Text();
}

struct EveryWayInBoard : BoardFixture {
    EveryWayInBoard()
        : BoardFixture([](NodeFolders&) {
              return std::vector<std::string>{"--nodes", "1", "--ssh", "127.0.0.1:0", "--web", "127.0.0.1:0"};
          }) {}
};

TEST_F(EveryWayInBoard, NamesTelnetSshAndTheWebOnItsConsole) {
    ASSERT_GT(Port(), 0) << board.Screen().Text();
    const std::string banner = board.Screen().Row(2);
    EXPECT_NE(banner.find("Waiting for a caller on 127.0.0.1:" + std::to_string(Port()) + " (telnet), ssh :"),
              std::string::npos)
        << board.Screen().Text();
    EXPECT_NE(banner.find(", web :"), std::string::npos) << board.Screen().Text();
}

}  // namespace
}  // namespace frundak::e2e
