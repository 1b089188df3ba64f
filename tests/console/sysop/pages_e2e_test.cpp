// What a sysop sees of the pages and the chat's dump, end to end: frundak-host as the board on a
// pseudo-terminal (its console follows calls), a telnet caller, a second console started after the
// page, and `frundak-host pages`, with the real plug-in in the node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "functions/rz_peer.h"
#include "host_process.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

struct PagedBoard : ::testing::Test {
    PagedBoard() : board(folders.HostArgs({"--nodes", "1"})) {}

    void LogIn(CallerTerminal& caller, const std::string& name) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(name + "\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
        ASSERT_TRUE(board.WaitFor("Hello, " + name + ".")) << board.Screen().Text();
    }

    void Page(CallerTerminal& caller, const std::string& reason) {
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type(reason + "\r");
        ASSERT_TRUE(board.WaitFor(kPagePrompt)) << board.Screen().Text();
    }

    NodeFolders folders;
    SysopConsole board;
};

// The sysop turns a page down; a console started later, at the list, shows it first thing, the log
// has its line, and `frundak-host pages` lists it.
TEST_F(PagedBoard, APageTurnedDownIsOnTheListOfAConsoleStartedLaterInTheLogAndInPages) {
    CallerTerminal ann(board.ListenPort());
    LogIn(ann, "Ann");
    Page(ann, "printer on fire");
    board.Type("a");
    ASSERT_TRUE(ann.WaitFor(kMessageOffer)) << ann.Screen().Text();
    ann.Type("n");
    ASSERT_TRUE(ann.WaitFor(kMenuPrompt)) << ann.Screen().Text();

    SysopConsole later({"sysop", "--data", folders.data, "--run", folders.data + "/run", "--no-follow"});
    ASSERT_TRUE(later.WaitFor("Last pages:")) << later.Screen().Text();
    int row = 1;
    while (row < 25 && later.Screen().Row(row) != " Last pages:") ++row;
    const std::string shown = later.Screen().Row(row + 1);
    EXPECT_NE(shown.find("Node 1    Ann"), std::string::npos) << later.Screen().Text();
    EXPECT_NE(shown.find("refused"), std::string::npos) << shown;
    EXPECT_NE(shown.find("printer on fire"), std::string::npos) << shown;

    EXPECT_NE(folders.Log().find("node 1: Page by Ann (127.0.0.1): refused; reason \"printer on fire\""),
              std::string::npos)
        << folders.Log();
    const ProgramResult listed = RunProgram(HostProgram(), {"--data", folders.data, "pages"});
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("Pages in " + folders.data + ":"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("refused             printer on fire"), std::string::npos) << listed.output;
}

// CTRL-D in the chat: the plug-in's screens stay as they are, and the sysop's bottom row says where
// the panes went.
TEST_F(PagedBoard, TheSysopsBottomRowSaysWhereCtrlDPutThePanes) {
    CallerTerminal ann(board.ListenPort());
    LogIn(ann, "Ann");
    Page(ann, "let us chat");
    board.Type("c");
    ASSERT_TRUE(board.WaitFor(kGreeting)) << board.Screen().Text();
    ASSERT_TRUE(ann.WaitFor(kGreeting)) << ann.Screen().Text();
    const std::string callerRow25 = ann.Screen().Row(25);
    board.Type("\x04");
    const std::string dump = folders.data + "/frundak.dmp";
    ASSERT_TRUE(board.WaitForRow(25, "CTRL-D: both panes are added to " + dump)) << board.Screen().Text();
    EXPECT_TRUE(std::filesystem::exists(dump));
    ann.Drain();
    EXPECT_EQ(ann.Screen().Row(25), callerRow25);  // the caller's screen is the plug-in's own
    EXPECT_NE(folders.Log().find("Page by Ann (127.0.0.1): taken; reason \"let us chat\""), std::string::npos)
        << folders.Log();
}

}  // namespace
}  // namespace frundak::e2e
