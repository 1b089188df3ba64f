// The door end to end, one handoff for each way DESIGN's board table says a board hands over its
// caller; the caller at the test's end of the line, the sysop attached over the link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "wwiv_chain.h"

namespace frundak::e2e {
namespace {

using console::link::NodeState;
using console::test::Door32;
using console::test::DoorSys;

constexpr int kNode = 3;
constexpr uint16_t kAltH = 0x2300;
constexpr uint16_t kAltL = 0x2600;
constexpr auto kCarrierPatience = 2s;  // boards escalate to SIGTERM after about 5 s

// A board's pty: the slave for the door, the master the caller's end (and the caller's alone, so that
// closing it hangs the pty up).
void OpenBoardPty(int& master, int& slave) {
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
}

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

// A refusal stays on the caller's screen (the board's menu comes as soon as the door ends) until the
// caller presses a key.
void ExpectHeldUntilAKey(DoorProcess& door, PlainCaller& caller) {
    EXPECT_EQ(door.WaitExit(1s), std::nullopt) << door.Errors();
    caller.Type("x");
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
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

// The sysop's list tells a decoded stream by what the drop file says of the connection, where it says it.
TEST_F(DoorHandoff, ListsTheConnectionTheDropFileSaysOf) {
    using console::test::Dorinfo;
    struct Case {
        const char* file;
        std::string drop;
        const char* address;
    };
    const Case cases[] = {
        {"door32.sys", Door32("2", "-1", "Magicka 0.15", "Ann", "30"), "telnet door under Magicka 0.15"},
        {"door32.sys", Door32("0", "-1", "WWIV 5.7", "Ann", "30"), "local door under WWIV 5.7"},
        {"DOOR.SYS", DoorSys("1800", "30", "Ann"), "door"},  // COM1: what boards write for every caller
        {"DORINFO1.DEF", Dorinfo("Ann", "Ann", "30"), "door under Gates BBS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DoorFolders own;
        own.WriteDrop(c.file, c.drop);
        int keys[2];
        int screen[2];
        ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
        DoorProcess door(DoorStart{own.Args({"--node", "3"}), {}, {}, keys[0], screen[1]});
        close(keys[0]);
        close(screen[1]);
        PlainCaller caller(screen[0], keys[1]);
        LinkConsole sysop(own.run, kNode);
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text() << own.node.Log();
        EXPECT_TRUE(sysop.WaitForAddress(c.address)) << sysop.Address();
        door.Signal(SIGHUP);
        EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
    }
}

// A pty the board left cooked (ENiGMA's and WWIV's stdio): raw while the door runs, cooked again after.
TEST_F(DoorHandoff, SetsTheBoardsCookedPtyRawAndGivesItBack) {
    int master = -1;
    int slave = -1;
    OpenBoardPty(master, slave);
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

// A decoded socket under Synchronet with the chat running: the door's caller, its board end, the sysop.
struct SynchronetDoor : DoorTest {
    // drop: the DOOR32.SYS for the board's descriptor; empty: an ANSI caller with this name.
    void Begin(const std::string& name = "Ann", std::vector<std::string> extra = {},
               const std::function<std::string(int board)>& drop = {}, bool attach = true) {
        pair = ConnectedPair();
        folders.WriteDrop("DOOR32.SYS",
                          drop ? drop(pair.board)
                               : Door32("2", std::to_string(pair.board), "Synchronet BBS", name, "30", "\n"));
        door = Start(std::move(extra), {pair.board}, {UnderSynchronet()});
        caller = std::make_unique<PlainCaller>(pair.caller);
        if (attach) sysop = std::make_unique<LinkConsole>(folders.run, kNode);
    }
    ~SynchronetDoor() override {
        if (pair.board >= 0) close(pair.board);
    }
    std::string HangUpFile() const { return folders.nodeFolder + "/hangup.now"; }
    std::string PageFlag() const { return folders.ctrl + "/syspage." + std::to_string(kNode); }

    TcpPair pair;
    std::unique_ptr<DoorProcess> door;
    std::unique_ptr<PlainCaller> caller;
    std::unique_ptr<LinkConsole> sysop;
};

using DoorCarrier = DoorTest;

// Each sign a board gives of a caller gone ends the door at once, and cleanly. A pipe at its end of file
// reports a hang-up alone, no input: a door that read only on input would spin and never end.
TEST_F(DoorCarrier, EndsWithinTwoSecondsOnEachSignOfALostLine) {
    enum class Sign { Hangup, EndOfFile, Reset, PtyGone, PipeEnd };
    struct Case {
        const char* name;
        Sign sign;
        const char* logged;
    };
    const Case cases[] = {
        {"SIGHUP", Sign::Hangup, "asked to stop (signal 1)"},
        {"end of file", Sign::EndOfFile, "Carrier lost"},
        {"ECONNRESET", Sign::Reset, "Carrier lost"},
        {"EIO", Sign::PtyGone, "Carrier lost"},
        {"the input pipe's end of file", Sign::PipeEnd, "Carrier lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorFolders own;
        std::unique_ptr<DoorProcess> door;
        std::unique_ptr<PlainCaller> caller;
        int board = -1;
        if (c.sign == Sign::PtyGone) {
            int master = -1;
            OpenBoardPty(master, board);
            own.WriteDrop("door32.sys", Door32("2", "-1", "WWIV", "Ann", "30"));
            door = std::make_unique<DoorProcess>(DoorStart{own.Args({"--stdio"}), {}, {}, board, board});
            caller = std::make_unique<PlainCaller>(master);
        } else if (c.sign == Sign::PipeEnd) {
            int keys[2];
            int screen[2];
            ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
            own.WriteDrop("DOOR32.SYS", Door32("2", "-1", "Mystic BBS", "Ann", "30"));
            door = std::make_unique<DoorProcess>(DoorStart{own.Args(), {}, {}, keys[0], screen[1]});
            close(keys[0]);
            close(screen[1]);
            caller = std::make_unique<PlainCaller>(screen[0], keys[1]);
        } else {
            TcpPair pair = ConnectedPair();
            board = pair.board;
            own.WriteDrop("DOOR32.SYS", Door32("2", std::to_string(board), "Synchronet BBS", "Ann", "30"));
            door =
                std::make_unique<DoorProcess>(DoorStart{own.Args(), {{"SBBSNODE", own.nodeFolder}}, {board}});
            caller = std::make_unique<PlainCaller>(pair.caller);
        }
        ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
        if (c.sign == Sign::Hangup) door->Signal(SIGHUP);
        if (c.sign == Sign::Reset) {
            const linger abort{1, 0};  // the close sends a reset
            setsockopt(caller->Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (c.sign == Sign::PipeEnd) caller->CloseKeys();  // the door's output is still read
        if (c.sign != Sign::Hangup && c.sign != Sign::PipeEnd) caller->Close();
        EXPECT_EQ(door->WaitExit(kCarrierPatience), 0) << door->Errors();
        EXPECT_NE(own.node.Log().find(c.logged), std::string::npos) << own.node.Log();
        EXPECT_NE(own.node.Log().find("Chat with Ann ended with the line"), std::string::npos)
            << own.node.Log();
        if (board >= 0) close(board);
    }
}

// A board that closes the pty when the caller drops: the door hears SIGHUP and the hang-up on its input
// together, in the middle of the message writer. The message is kept, unfinished, and the call's end is
// logged.
TEST_F(DoorCarrier, SavesTheMessageBeingWrittenWhenThePtyHangsUp) {
    int master = -1;
    int slave = -1;
    OpenBoardPty(master, slave);
    folders.WriteDrop("door32.sys", Door32("2", "-1", "WWIV", "Ann", "30"));
    DoorStart start{folders.Args({"--stdio", "page"}), {}, {}, slave, slave};
    start.controllingTerminal = true;
    DoorProcess door(start);
    close(slave);
    PlainCaller caller(master);
    LinkConsole sysop(folders.run, kNode);
    ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
    caller.Type("Nobody answers\r");
    ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
    sysop.Key('a');  // the sysop lets the page go unanswered
    ASSERT_TRUE(caller.WaitFor(kMessageOffer)) << caller.Screen().Text();
    caller.Type("y");
    ASSERT_TRUE(caller.WaitFor("/S to save")) << caller.Screen().Text();
    caller.Type("Half a thought\r");
    ASSERT_TRUE(caller.WaitFor("Half a thought")) << caller.Screen().Text();
    caller.Close();
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors() << folders.node.Log();
    const std::string log = folders.node.Log();
    EXPECT_NE(log.find("saved unfinished"), std::string::npos) << log;
    EXPECT_NE(log.find("Door call of Ann"), std::string::npos) << log;
    EXPECT_NE(log.find(") ended after "), std::string::npos) << log;
}

using DoorCharset = DoorTest;

// Magicka over SSH runs a stdio door on its own pty and says nothing of the caller's charset: the door
// asks the terminal. Frames show as frames on a UTF-8 and on a code page 437 screen; a terminal that
// never answers keeps the board's rule (code page 437) after a bounded wait.
TEST_F(DoorCharset, AsksATerminalTheBoardSaysNothingOfAndSpeaksItsCharset) {
    struct Case {
        const char* what;
        PlainTerminal terminal;
        bool framesShown;
        const char* logged;
    };
    const Case cases[] = {
        {"a UTF-8 terminal", {true, true}, true, "UTF-8 (the terminal's answer)"},
        {"a code page 437 terminal", {false, true}, true, "code page 437 (the terminal's answer)"},
        {"a terminal that never answers",
         {true, false},
         false,
         "code page 437 (the terminal did not answer the charset probe)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFolders own;
        int master = -1;
        int slave = -1;
        OpenBoardPty(master, slave);
        own.WriteDrop("door32.sys", Door32("2", "-1", "Magicka 0.15", "Ann", "30"));
        DoorProcess door(DoorStart{own.Args({"--stdio"}), {}, {}, slave, slave});
        close(slave);
        PlainCaller caller(master, c.terminal);
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text() << own.node.Log();
        caller.Drain();
        EXPECT_EQ(caller.Screen().Row(24).find("\u2500\u2500") != std::string::npos, c.framesShown)
            << caller.Screen().Text();
        // The probe's character is gone from the screen, whichever way the terminal showed it.
        EXPECT_FALSE(caller.Screen().Contains("\u00e9")) << caller.Screen().Text();
        EXPECT_FALSE(caller.Screen().Contains("\u251c\u2310")) << caller.Screen().Text();
        EXPECT_NE(own.node.Log().find(c.logged), std::string::npos) << own.node.Log();
        door.Signal(SIGHUP);
        EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
    }
}

// What the board or the sysop says wins: no question is put to the terminal.
TEST_F(DoorCharset, AsksNothingWhenTheCharsetIsGiven) {
    int master = -1;
    int slave = -1;
    OpenBoardPty(master, slave);
    folders.WriteDrop("door32.sys", Door32("2", "-1", "Magicka 0.15", "Ann", "30"));
    DoorProcess door(DoorStart{folders.Args({"--stdio", "--charset", "utf8"}), {}, {}, slave, slave});
    close(slave);
    PlainCaller caller(master, PlainTerminal{true, true});
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    EXPECT_EQ(caller.Received().find("\x1b[6n"), std::string::npos);
    EXPECT_NE(caller.Screen().Row(24).find("\u2500\u2500"), std::string::npos) << caller.Screen().Text();
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
}

using DoorTime = SynchronetDoor;

// Time left in seconds (DOOR.SYS line 18): the notice on both screens, then the run ends by itself and
// the caller is the board's again.
TEST_F(DoorTime, WarnsBothScreensAndEndsTheChatWhenTheCallersTimeRunsOut) {
    pair = ConnectedPair();
    folders.WriteDrop("DOOR.SYS", DoorSys("3", "1", "Ann"));
    door = Start({"--socket", std::to_string(pair.board)}, {pair.board}, {UnderSynchronet()});
    caller = std::make_unique<PlainCaller>(pair.caller);
    sysop = std::make_unique<LinkConsole>(folders.run, 5);  // DOOR.SYS line 4
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    // On the status row, below the caller pane's bottom frame.
    EXPECT_TRUE(caller->WaitForRow(25, "Two minutes left")) << caller->Screen().Text();
    EXPECT_TRUE(caller->Screen().Row(24).find("Two minutes") == std::string::npos) << caller->Screen().Text();
    EXPECT_TRUE(sysop->WaitFor("Two minutes left")) << sysop->Screen().Text();
    EXPECT_TRUE(caller->WaitFor("Your time is up")) << caller->Screen().Text();
    EXPECT_EQ(door->WaitExit(), 0) << door->Errors();
    EXPECT_FALSE(folders.Exists(HangUpFile()));  // the board keeps the caller
    EXPECT_NE(folders.node.Log().find("time is up"), std::string::npos) << folders.node.Log();
    ExpectLineStillUp(pair.board, *caller);
}

using DoorSysop = SynchronetDoor;

// The page rings on the attached console, in the hook and in Synchronet's own page flag.
TEST_F(DoorSysop, HearsAPageFromTheDoorOnTheConsoleTheHookAndTheBoardsFlag) {
    const std::string heard = folders.root + "/heard";
    const std::string hook = folders.root + "/hook";
    std::ofstream(hook)
        << "#!/bin/sh\nprintf '%s|%s|%s' \"$FRUNDAK_NODE\" \"$FRUNDAK_CALLER\" \"$FRUNDAK_REASON\" > " +
               heard + "\n";
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    Begin("Ann", {"page", "--on-page", hook});
    ASSERT_TRUE(caller->WaitFor(kReasonPrompt)) << caller->Screen().Text();
    caller->Type("need help\r");
    ASSERT_TRUE(sysop->WaitForState(NodeState::Paging));
    EXPECT_EQ(sysop->Reason(), "need help");
    ASSERT_TRUE(sysop->WaitFor(kPagePrompt)) << sysop->Screen().Text();
    // The flag and the hook come about beside the console's news: each is looked for until it is there.
    EXPECT_TRUE(caller->ReadUntil([&] { return folders.Exists(PageFlag()); }));
    std::string told;
    caller->ReadUntil([&] {
        std::getline(std::ifstream(heard), told);
        return !told.empty();
    });
    EXPECT_EQ(told, "3|Ann|need help");
    sysop->Key('c');
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    EXPECT_FALSE(folders.Exists(PageFlag()));
    ExpectServedAndGone(*door);
}

// The sysop's chat hours in board.ini hold for a door's page: outside them it does not ring, and the
// caller hears so before any reason is asked.
TEST_F(DoorSysop, TellsAPageOutsideTheChatHoursAtOnce) {
    folders.node.WriteConfigFile("board.ini", "[hours]\ndaily =\n");
    Begin("Ann", {"page"});
    ASSERT_TRUE(caller->WaitFor("The sysop is not available now.")) << caller->Screen().Text();
    ASSERT_TRUE(caller->WaitFor(kMessageOffer)) << caller->Screen().Text();
    EXPECT_FALSE(caller->Screen().Contains(kReasonPrompt));
}

TEST_F(DoorSysop, HangsUpThroughSynchronetsHangUpFileOnAltH) {
    Begin();
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    sysop->Key(kAltH);
    EXPECT_EQ(door->WaitExit(kCarrierPatience), 0) << door->Errors();
    EXPECT_TRUE(folders.Exists(HangUpFile()));
    EXPECT_NE(folders.node.Log().find("The sysop hung up on Ann"), std::string::npos) << folders.node.Log();
}

// The board's callers share the address a door sees: a lock-out holds the name alone.
TEST_F(DoorSysop, LocksTheNameOutOnAltLAndRefusesItAtTheNextStart) {
    Begin("Mallory");
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    sysop->Key(kAltL);
    EXPECT_TRUE(caller->WaitFor("locked you out")) << caller->Screen().Text();
    ExpectHeldUntilAKey(*door, *caller);
    EXPECT_TRUE(folders.Exists(HangUpFile()));
    close(pair.board);
    std::filesystem::remove(HangUpFile());

    Begin("Mallory", {}, {}, false);  // refused before a console could attach
    EXPECT_TRUE(caller->WaitFor("You are locked out")) << caller->Screen().Text();
    ExpectHeldUntilAKey(*door, *caller);
    EXPECT_FALSE(caller->Screen().Contains(kGreeting));
    close(pair.board);

    Begin("Bob");
    EXPECT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    ExpectServedAndGone(*door);
}

// The store stops taking writes during the chat (a full disk would refuse the same way): the caller is
// sent back to the board and told the lock-out failed, never that it holds.
TEST_F(DoorSysop, TellsBothSidesWhenALockOutCannotBeStored) {
    Begin("Mallory");
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    const std::filesystem::path store = std::filesystem::path(folders.node.data) / "lockouts.db";
    std::filesystem::remove(store);
    std::filesystem::create_directory(store);
    sysop->Key(kAltL);
    EXPECT_TRUE(caller->WaitFor("a lock-out could not be stored")) << caller->Screen().Text();
    EXPECT_FALSE(caller->Screen().Contains("locked you out"));
    EXPECT_EQ(door->WaitExit(kCarrierPatience), 0) << door->Errors();
    EXPECT_TRUE(folders.Exists(HangUpFile()));
    EXPECT_NE(folders.node.Log().find("The lock-out of Mallory could not be stored"), std::string::npos)
        << folders.node.Log();
}

// Whatever umask the board starts its door with, the callers' messages and the log are the sysop's.
TEST_F(DoorSysop, KeepsTheDataFolderAndItsFilesTheSysopsAlone) {
    const mode_t old = umask(0);
    std::filesystem::permissions(folders.node.data, std::filesystem::perms::all);  // as an older host left it
    Begin();
    umask(old);
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text();
    ExpectServedAndGone(*door);
    const auto mode = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(folders.node.data), 0700U);
    EXPECT_EQ(mode(folders.node.data + "/frundak-host.log"), 0600U);
    EXPECT_EQ(mode(folders.node.data + "/lockouts.db"), 0600U);
}

TEST_F(DoorSysop, GivesACallerWithoutAnsiThePluginsRefusalAndEnds) {
    Begin(
        "Dan", {},
        [](int board) {
            return console::test::DropText(11, {{1, "2"},
                                                {2, std::to_string(board)},
                                                {4, "Synchronet"},
                                                {7, "Dan"},
                                                {9, "30"},
                                                {10, "0"},
                                                {11, "3"}});
        },
        false);
    EXPECT_TRUE(caller->WaitFor("No Way THe GRaVoK iS GoNNa CHaT WiTH a NoN-aNSi LaMeR!!!"))
        << caller->Screen().Text();
    EXPECT_EQ(door->WaitExit(), 0) << door->Errors();
    EXPECT_EQ(caller->Received().find('\x1b'), std::string::npos);
}

// Under a board that hands its caller over as standard I/O, standard error is the caller's screen too:
// the caller reads one plain line, the sysop the whole story in the log, in a data folder the door makes
// for it when there is none yet.
TEST(DoorStart, TellsACallerOnStandardIoOnePlainLineAndTheLogTheRest) {
    struct Case {
        const char* what;
        bool dropFile;
        std::vector<std::string> extra;
        const char* logged;
        bool freshData;  // the data folder does not exist yet
    };
    const Case cases[] = {
        {"no drop file", false, {"--stdio"}, "no drop file", false},
        {"no plug-in",
         true,
         {"--stdio", "--plugin", "/nonexistent/frundak.so"},
         "/nonexistent/frundak.so",
         false},
        {"no configuration folder",
         true,
         {"--stdio", "--config", "/nonexistent/config"},
         "/nonexistent/config",
         true},
        {"a command line it cannot read", true, {"--stdio", "--nodes", "3"}, "unknown option --nodes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorFolders folders;
        if (c.dropFile) folders.WriteDrop("DOOR32.SYS", Door32("0", "0", "ENiGMA 0.0.14", "Ann", "30"));
        const std::string data = c.freshData ? folders.root + "/fresh/data" : folders.node.data;
        std::vector<std::string> extra = c.extra;
        extra.insert(extra.end(), {"--data", data});  // given last, after a fault too
        int master = -1;
        int slave = -1;
        OpenBoardPty(master, slave);
        DoorStart start{folders.Args(extra), {}, {}, slave, slave};
        start.errorsToOutput = true;
        DoorProcess door(start);
        close(slave);
        PlainCaller caller(master);
        EXPECT_TRUE(caller.WaitFor("The sysop's chat cannot start just now")) << caller.Screen().Text();
        EXPECT_EQ(door.WaitExit(), 1);
        caller.Drain();
        EXPECT_EQ(caller.Received().find('/'), std::string::npos) << caller.Received();
        EXPECT_EQ(caller.Received().find("frundak-host"), std::string::npos) << caller.Received();
        const std::string log = ReadFile(data + "/frundak-host.log");
        EXPECT_NE(log.find("The door did not start: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        struct stat info {};
        ASSERT_EQ(stat(data.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
    }
}

// With no data folder to be had (a file stands where it would be made), the reason goes to the system
// log and to a file of the door's own in the user's run-time folder.
TEST(DoorStart, LeavesTheReasonInAFileOfItsOwnWhenNoDataFolderCanBeMade) {
    DoorFolders folders;
    folders.WriteDrop("DOOR32.SYS", Door32("0", "0", "ENiGMA 0.0.14", "Ann", "30"));
    const std::string runtime = folders.root + "/runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string blocker = folders.root + "/a-file";
    std::ofstream(blocker) << "not a folder";
    int master = -1;
    int slave = -1;
    OpenBoardPty(master, slave);
    DoorStart start{folders.Args({"--stdio", "--config", "/nonexistent/config", "--data", blocker + "/data"}),
                    {{"XDG_RUNTIME_DIR", runtime}},
                    {},
                    slave,
                    slave};
    start.errorsToOutput = true;
    DoorProcess door(start);
    close(slave);
    PlainCaller caller(master);
    EXPECT_TRUE(caller.WaitFor("The sysop's chat cannot start just now")) << caller.Screen().Text();
    EXPECT_EQ(door.WaitExit(), 1);
    const std::string log = ReadFile(runtime + "/frundak-door.log");
    EXPECT_NE(log.find("The door did not start: /nonexistent/config"), std::string::npos) << log;
    struct stat info {};
    ASSERT_EQ(stat((runtime + "/frundak-door.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

// On a socket the board handed over, standard error is the board's: the sysop reads the reason there,
// the caller the plain line on the socket.
TEST(DoorStart, TellsACallerOnASocketThePlainLineAndTheBoardTheReason) {
    DoorFolders folders;
    const TcpPair pair = ConnectedPair();
    folders.WriteDrop("DOOR32.SYS", Door32("2", std::to_string(pair.board), "Synchronet BBS", "Ann", "30"));
    DoorProcess door(DoorStart{folders.Args({"--plugin", "/nonexistent/frundak.so"}), {}, {pair.board}});
    close(pair.board);
    PlainCaller caller(pair.caller);
    EXPECT_TRUE(caller.WaitFor("The sysop's chat cannot start just now")) << caller.Screen().Text();
    EXPECT_EQ(door.WaitExit(), 1);
    EXPECT_EQ(door.Errors().rfind("frundak-host: door: ", 0), 0U) << door.Errors();
    EXPECT_NE(door.Errors().find("/nonexistent/frundak.so"), std::string::npos) << door.Errors();
}

TEST(DoorStart, NamesAMissingDropFileAndFails) {
    DoorFolders folders;
    DoorProcess door(DoorStart{folders.Args(), {}, {}});
    EXPECT_EQ(door.WaitExit(), 1);
    EXPECT_EQ(door.Errors().rfind("frundak-host: door: ", 0), 0u) << door.Errors();
    EXPECT_FALSE(folders.Exists(folders.run));
}

}  // namespace
}  // namespace frundak::e2e

namespace frundak::e2e {
namespace {

// Magicka's form: the caller's own telnet socket as `NODE FD`, the drop file in the node folder.
struct MagickaDoor : DoorTest {
    void SetUp() override {
        caller = std::make_unique<CallerTerminal>(listener.port, options);
        board = listener.Accept();
        ASSERT_GE(board, 0);
        folders.WriteDrop("door32.sys", Door32("2", std::to_string(board), "Magicka BBS", "Ann", "30"));
    }
    void TearDown() override {
        if (board >= 0) close(board);
    }
    DoorStart Form(std::vector<std::string> args) const {
        args.push_back(std::to_string(kNode));
        args.push_back(std::to_string(board));
        return DoorStart{std::move(args), {}, {board}};
    }

    CallerOptions options;
    Listener listener;
    std::unique_ptr<CallerTerminal> caller;
    int board = -1;
};

// Magicka cuts its caller at its own time limit and exits: the door must not keep the line.
TEST_F(MagickaDoor, EndsTheCallWhenTheBoardThatStartedItIsGone) {
    DoorStart start = Form(folders.Args());
    start.underBoard = true;
    DoorProcess door(start);
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text() << door.Errors();
    door.EndBoard();
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
    EXPECT_NE(folders.node.Log().find("the board that started it"), std::string::npos) << folders.node.Log();
}

// Magicka starts a `stdio = false` door with system(): a shell stands between, and it outlives the
// board, which is killed here. The door ends with the board all the same, and the caller's line with it.
TEST_F(MagickaDoor, EndsTheCallWhenTheBoardBehindAShellIsKilled) {
    DoorStart start = Form(folders.Args());
    start.underBoard = true;
    start.throughShell = true;
    DoorProcess door(start);
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text() << door.Errors();
    close(board);  // the board's own copy of the socket goes with it
    board = -1;
    door.KillBoard();
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors() << folders.node.Log();
    const std::string log = folders.node.Log();
    EXPECT_NE(log.find("behind 1 shell"), std::string::npos) << log;
    EXPECT_NE(log.find("The board that started the door (process"), std::string::npos) << log;
    EXPECT_NE(log.find("Chat with Ann ended"), std::string::npos) << log;
    EXPECT_TRUE(caller->WaitClosed(kCarrierPatience));  // nobody holds the caller's line any more
}

struct Utf8MagickaDoor : MagickaDoor {
    Utf8MagickaDoor() { options = CallerOptions{"xterm", true, true}; }
};

// The same terminal-type rule as the board's own telnet port: an xterm gets UTF-8.
TEST_F(Utf8MagickaDoor, SendsUtf8ToACallerWhoseTerminalTypeWantsIt) {
    DoorProcess door(Form(folders.Args()));
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text() << door.Errors();
    EXPECT_NE(caller->Screen().Row(24).find("\u2500\u2500"), std::string::npos) << caller->Screen().Text();
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
    EXPECT_NE(folders.node.Log().find("terminal xterm, UTF-8"), std::string::npos) << folders.node.Log();
}

// The first cell of the text in the caller's pane (rows 15..23), or column 0 when it is not there.
Cell FindInCallerPane(const TerminalScreen& screen, const std::string& text) {
    for (int row = 15; row <= 23; ++row) {
        const std::size_t at = screen.Row(row).find(text);
        if (at != std::string::npos) return {static_cast<int>(at) + 1, row};
    }
    return {0, 0};
}

// Magicka's working folder holds a config/ of its own: not the door's. With no configuration of its own
// the door takes the shipped sample's values, so the caller's typing is not black on black.
TEST_F(MagickaDoor, TakesTheSamplesValuesWhenTheBoardsFolderHoldsAnotherConfig) {
    if (geteuid() == 0 && std::filesystem::exists("/etc/frundak"))
        GTEST_SKIP() << "root would take this machine's /etc/frundak";
    const std::string magicka = folders.root + "/MagickaBBS";
    std::filesystem::create_directories(magicka + "/config");
    std::ofstream(magicka + "/config/bbs.ini") << "[main]\nBBS Name = Magicka\n";
    DoorStart start =
        Form({"door", folders.nodeFolder, "--data", folders.node.data, "--plugin", PluginFile()});
    start.workFolder = magicka;
    start.environment = {
        {"HOME", folders.root}, {"XDG_CONFIG_HOME", folders.root + "/xdg"}, {"FRUNDAK_CONFIG", ""}};
    DoorProcess door(start);
    ASSERT_TRUE(caller->WaitFor("The sysop is here")) << caller->Screen().Text() << door.Errors();
    caller->Type("HELLO");
    ASSERT_TRUE(caller->WaitFor("HELLO")) << caller->Screen().Text();
    const Cell typed = FindInCallerPane(caller->Screen(), "HELLO");
    ASSERT_GT(typed.row, 0) << caller->Screen().Text();
    EXPECT_NE(caller->Screen().Colour(typed.column, typed.row), 0) << caller->Screen().Text();
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
    EXPECT_NE(folders.node.Log().find("the shipped sample"), std::string::npos) << folders.node.Log();
    EXPECT_FALSE(std::filesystem::exists(magicka + "/messages.db"));
}

}  // namespace
}  // namespace frundak::e2e

namespace frundak::e2e {
namespace {

// The text shows on a row as far as the row holds it: the list cuts a long folder at the screen's edge
// (a long temporary folder makes one).
bool ShowsOnRow(const TerminalScreen& screen, int row, const std::string& text) {
    const std::string line = screen.Row(row);
    const std::size_t at = line.find(text.substr(0, std::min<std::size_t>(text.size(), 24)));
    if (at == std::string::npos) return false;
    const std::string shown = line.substr(at);
    return shown.size() >= text.size() ? shown.compare(0, text.size(), text) == 0 : text.rfind(shown, 0) == 0;
}

bool ShowsOnScreen(const TerminalScreen& screen, const std::string& text) {
    for (int row = 1; row <= 25; ++row)
        if (ShowsOnRow(screen, row, text)) return true;
    return false;
}

// The sysop's console finds a door's node by the door's --data, and an empty list says where it looked.
TEST_F(MagickaDoor, IsListedByTheSysopConsoleOfTheSameDataFolder) {
    DoorProcess door(Form(folders.Args()));
    ASSERT_TRUE(caller->WaitFor(kGreeting)) << caller->Screen().Text() << door.Errors();
    SysopConsole sysop({"sysop", "--data", folders.node.data, "--no-follow"});
    EXPECT_TRUE(sysop.WaitFor("Ann")) << sysop.Screen().Text();
    EXPECT_TRUE(ShowsOnRow(sysop.Screen(), 2, "Watching " + folders.run)) << sysop.Screen().Text();
    sysop.Type("q");
    EXPECT_EQ(sysop.WaitExit(), 0);

    const std::string elsewhere = folders.root + "/elsewhere";
    SysopConsole empty({"sysop", "--data", elsewhere, "--no-follow"});
    EXPECT_TRUE(empty.WaitFor("No node is running in ")) << empty.Screen().Text();
    EXPECT_TRUE(ShowsOnScreen(empty.Screen(), "No node is running in " + elsewhere + "/run."))
        << empty.Screen().Text();
    EXPECT_TRUE(ShowsOnRow(empty.Screen(), 2, "Watching " + elsewhere + "/run")) << empty.Screen().Text();
    empty.Type("q");
    EXPECT_EQ(empty.WaitExit(), 0);
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitExit(kCarrierPatience), 0) << door.Errors();
}

}  // namespace
}  // namespace frundak::e2e

namespace frundak::e2e {
namespace {

// A row as a person reads it: a no-break space is a blank like any other.
std::string Seen(std::string row) {
    for (std::size_t at = row.find("\u00a0"); at != std::string::npos; at = row.find("\u00a0", at))
        row.replace(at, 2, " ");
    return row;
}

// The rows a person sees of the chat, on the caller's terminal and the sysop's, alike.
void ExpectSameRows(const TerminalScreen& caller, const TerminalScreen& sysop) {
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(Seen(caller.Row(row)), Seen(sysop.Row(row))) << "row " << row << "\n"
                                                               << caller.Text() << sysop.Text();
}

// WWIV runs a STDIO chain on a pty of its own and pumps it to the caller's telnet connection in
// non-binary mode (wwiv_chain.h): the door's screen reaches a code page 437 telnet terminal as the sysop
// sees it, the caller's typing and telnet commands come through as WWIV leaves them, and the caller's
// hang-up ends the door.
TEST(DoorUnderWwiv, KeepsItsScreenThroughTheNonBinaryChain) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "WWIV runs its chains with /bin/bash";
    DoorFolders folders;
    // As WWIV writes it: LF line ends, line 1 0 for every caller, the seconds in line 9.
    folders.WriteDrop("door32.sys", Door32("0", "7", "WWIV 5.7", "Ann", "1800", "\n"));
    Listener listener;
    CallerTerminal caller(listener.port);
    const int socket = listener.Accept();
    ASSERT_GE(socket, 0);
    WwivChain chain({"door", folders.nodeFolder + "/door32.sys", "--node", std::to_string(kNode), "--stdio",
                     "--config", folders.node.config, "--data", folders.node.data, "--plugin", PluginFile()},
                    socket);
    close(socket);
    LinkConsole sysop(folders.run, kNode);
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text() << folders.node.Log();
    ASSERT_TRUE(sysop.WaitFor(kGreeting)) << sysop.Screen().Text();
    caller.Drain();
    ExpectSameRows(caller.Screen(), sysop.Screen());

    caller.SendRaw("\xff\xfb\x1f");  // IAC WILL NAWS from the client: WWIV drops all three bytes
    caller.Type("hello wwiv\x03");   // and CTRL-C
    caller.SendRaw("\r");            // Enter as CR NUL, the way a telnet client sends it
    caller.SendRaw(std::string_view("\0", 1));
    caller.Type("next line");
    ASSERT_TRUE(sysop.WaitFor("next line")) << sysop.Screen().Text();
    ASSERT_TRUE(caller.WaitFor("next line")) << caller.Screen().Text();
    caller.Drain();
    sysop.WaitFor("\x01never", 200ms);  // the sysop's screen takes what is still on its way
    ExpectSameRows(caller.Screen(), sysop.Screen());
    sysop.Key(0xff);  // the sysop types a no-break space (code page 437 0xFF, telnet's IAC)
    sysop.Key('z');
    ASSERT_TRUE(sysop.WaitFor("\u00a0z")) << sysop.Screen().Text();
    caller.WaitFor("\x01never", 300ms);
    ExpectSameRows(caller.Screen(), sysop.Screen());
    const Cell typed = FindInCallerPane(caller.Screen(), "hello wwiv");
    const Cell next = FindInCallerPane(caller.Screen(), "next line");
    ASSERT_GT(typed.row, 0) << caller.Screen().Text();
    EXPECT_EQ(next.row, typed.row + 1) << caller.Screen().Text();  // one Enter, one row down
    EXPECT_EQ(next.column, typed.column) << caller.Screen().Text();

    caller.HangUp();
    EXPECT_EQ(chain.WaitExit(kCarrierPatience), 0) << folders.node.Log();
    EXPECT_NE(folders.node.Log().find("Chat with Ann ended with the line"), std::string::npos)
        << folders.node.Log();
}

}  // namespace
}  // namespace frundak::e2e
