// The door end to end, one handoff for each way DESIGN's board table says a board hands over its
// caller; the caller at the test's end of the line, the sysop attached over the link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "door_rig.h"
#include "drop_files.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

using console::link::NodeState;
using console::test::Door32;
using console::test::DoorSys;

constexpr int kNode = 3;
constexpr char kGreeting[] = "Hi from the sysop";  // the test ini's, when the chat starts
constexpr char kPagePrompt[] = "(C) to Chat, (A) to Abort Page";
constexpr uint16_t kAltH = 0x2300;
constexpr uint16_t kAltL = 0x2600;
constexpr auto kCarrierPatience = 2s;  // boards escalate to SIGTERM after about 5 s

// What the board's end of the line still does after the door: both ways, byte for byte.
void ExpectLineStillUp(int board, PlainCaller& caller) {
    caller.Drain();
    ASSERT_EQ(write(board, "board again", 11), 11);
    EXPECT_TRUE(caller.WaitFor("board again")) << caller.Screen().Text();
    caller.Type("caller again");
    std::string got;
    char buffer[64];
    for (int tries = 0; tries < 100 && got.size() < 12; ++tries) {
        pollfd entry{board, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        const ssize_t n = read(board, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "caller again");
}

// The caller's keys reach the sysop, the sysop's chat reaches the caller: the door runs the chat.
void ExpectChat(PlainCaller& caller, LinkConsole& sysop) {
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    ASSERT_TRUE(sysop.Connected());
    caller.Type("hi sysop");
    EXPECT_TRUE(sysop.WaitFor("hi sysop")) << sysop.Screen().Text();
    EXPECT_TRUE(caller.WaitFor("hi sysop")) << caller.Screen().Text();
}

struct DoorTest : ::testing::Test {
    std::unique_ptr<DoorProcess> Start(std::vector<std::string> extra, std::vector<int> inherit = {},
                                       std::vector<std::pair<std::string, std::string>> environment = {},
                                       int input = -1, int output = -1) {
        return std::make_unique<DoorProcess>(DoorStart{folders.Args(std::move(extra)), std::move(environment),
                                                       std::move(inherit), input, output});
    }
    std::pair<std::string, std::string> UnderSynchronet() const { return {"SBBSCTRL", folders.ctrl}; }
    void ExpectServedAndGone(DoorProcess& door) {
        door.Signal(SIGHUP);
        EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors() << folders.node.Log();
    }

    DoorFolders folders;
};

using DoorHandoff = DoorTest;

// Synchronet's socket doors and WWIV's DOOR32 with line 1 = 0: an inherited socket found in line 2,
// whatever line 1 claims, carrying a stream the board has decoded.
TEST_F(DoorHandoff, TakesTheSocketInDoor32Line2AndLeavesItUsableForTheBoard) {
    struct Case {
        const char* comm;
        bool synchronet;
    };
    for (const Case& c : {Case{"2", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.comm);
        TcpPair pair = ConnectedPair();
        folders.WriteDrop("DOOR32.SYS",
                          Door32(c.comm, std::to_string(pair.board), "Some BBS", "Ann", "30", "\n"));
        auto door = Start({}, {pair.board},
                          c.synchronet ? decltype(DoorStart::environment){UnderSynchronet()}
                                       : decltype(DoorStart::environment){});
        PlainCaller caller(pair.caller);
        LinkConsole sysop(folders.run, kNode);
        ExpectChat(caller, sysop);
        // No telnet: a byte 255 from the caller is a glyph, and nothing is asked of the caller's client.
        caller.Type("x\xffy");
        EXPECT_TRUE(sysop.WaitFor("x\u00a0y")) << sysop.Screen().Text();
        ASSERT_TRUE(caller.WaitFor("x\u00a0y")) << caller.Screen().Text();
        EXPECT_EQ(std::count(caller.Received().begin(), caller.Received().end(), '\xff'), 1);
        ExpectServedAndGone(*door);
        ExpectLineStillUp(pair.board, caller);
        close(pair.board);
    }
}

// Magicka and WWIV without redirection: the caller's own telnet socket, as `NODE FD`.
TEST_F(DoorHandoff, SpeaksTelnetOnTheCallersOwnSocketGivenAsNodeAndFd) {
    Listener listener;
    CallerTerminal caller(listener.port);
    const int board = listener.Accept();
    ASSERT_GE(board, 0);
    folders.WriteDrop("door32.sys", Door32("2", std::to_string(board), "Magicka BBS", "Ann", "30"));
    auto door = Start({std::to_string(kNode), std::to_string(board)}, {board});
    LinkConsole sysop(folders.run, kNode);
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    caller.Type("hi sysop");
    EXPECT_TRUE(sysop.WaitFor("hi sysop"));
    caller.Drain();
    EXPECT_TRUE(caller.Screen().Contains("hi sysop")) << caller.Screen().Text();
    ExpectServedAndGone(*door);
    EXPECT_NE(folders.node.Log().find("telnet"), std::string::npos) << folders.node.Log();
    caller.Type("still here");  // the board's end still reads the caller
    char buffer[64];
    pollfd entry{board, POLLIN, 0};
    ASSERT_GT(poll(&entry, 1, 2000), 0);
    EXPECT_GT(read(board, buffer, sizeof buffer), 0);
    close(board);
}

// ENiGMA's `io: socket` and WWIV's socket port: the door connects to the board.
TEST_F(DoorHandoff, ConnectsToTheBoardsPortOnThisMachine) {
    Listener listener;
    folders.WriteDrop("door32.sys", Door32("0", "0", "ENiGMA 0.0.14", "Ann", "30"));
    auto door = Start({"--connect", "127.0.0.1:" + std::to_string(listener.port)});
    const int accepted = listener.Accept();
    ASSERT_GE(accepted, 0) << door->Errors();
    PlainCaller caller(accepted);
    LinkConsole sysop(folders.run, kNode);
    ExpectChat(caller, sysop);
    ExpectServedAndGone(*door);
}

// A pty the board left cooked (ENiGMA's and WWIV's stdio): raw while the door runs, cooked again after.
TEST_F(DoorHandoff, SetsTheBoardsCookedPtyRawAndGivesItBack) {
    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios before{};
    tcgetattr(slave, &before);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    folders.WriteDrop("door32.sys", Door32("2", "-1", "ENiGMA 0.0.14", "Ann", "30"));
    auto door = Start({"--stdio"}, {}, {}, slave, slave);
    PlainCaller caller(master);
    LinkConsole sysop(folders.run, kNode);
    ExpectChat(caller, sysop);  // the keys came without an Enter and without the pty's echo
    EXPECT_EQ(caller.Received().find("hi sysop"), caller.Received().rfind("hi sysop"));
    ExpectServedAndGone(*door);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    close(slave);
}

// DOOR32 line 1 = 2 with line 2 = -1: no socket to trust, so standard input and output (here two
// pipes, as a board may give them), Enter as CR LF taken as one.
TEST_F(DoorHandoff, FallsBackToStandardInputAndOutputWithoutASocket) {
    int keys[2];
    int screen[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
    folders.WriteDrop("DOOR32.SYS", Door32("2", "-1", "Mystic BBS", "Ann", "30"));
    auto door = Start({}, {}, {}, keys[0], screen[1]);
    close(keys[0]);
    close(screen[1]);
    PlainCaller caller(screen[0], keys[1]);
    LinkConsole sysop(folders.run, kNode);
    ExpectChat(caller, sysop);
    caller.Type("\r\nnext");
    EXPECT_TRUE(sysop.WaitFor("next"));
    EXPECT_TRUE(caller.WaitForRow(16, "next")) << caller.Screen().Text();  // one Enter, one row down
    ExpectServedAndGone(*door);
}

}  // namespace
}  // namespace frundak::e2e
