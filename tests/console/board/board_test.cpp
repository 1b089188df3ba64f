// The board as a real process on 127.0.0.1, with scripted_node standing in for the node program.
#include "board/board.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "board_harness.h"
#include "proc_figures.h"
#include "temp_folder.h"

namespace frundak::board_test {
namespace {

using console::kBoardClosed;
using console::kBoardRestarting;
using console::kEveryNodeBusy;

constexpr char kBusyWords[] = "Every node is busy";

struct BoardTest : ::testing::Test {
    e2e::TempFolder data{"frundak-board"};
    BoardSetup WithNodes(int nodes) const {
        BoardSetup setup;
        setup.data = data.String();
        setup.nodes = nodes;
        return setup;
    }
};

// A caller who has been given a node: its greeting has come.
std::unique_ptr<LineCaller> CallNode(int port, int node) {
    auto caller = std::make_unique<LineCaller>(port);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value; the caller is
    // handed back even when the greeting did not come. Naming the node also checks which number
    // the board gave out.
    EXPECT_TRUE(caller->WaitFor("node " + std::to_string(node) + " ready")) << caller->Received();
    return caller;
}

// Where the log's end-of-call line for the node is (npos: nowhere); the call's length is any.
std::size_t EndLine(const std::string& log, int node, std::string reason) {
    // Makes parentheses literal for the regex: "crash (SIGKILL)" becomes "crash \(SIGKILL\)". The
    // search goes on at + 2, past the backslash and the parenthesis it now precedes; at + 1 would
    // find the same parenthesis again without end. Other special characters in a reason are not
    // escaped.
    for (const char special : {'(', ')'}) {
        for (std::size_t at = reason.find(special); at != std::string::npos;
             at = reason.find(special, at + 2)) {
            reason.insert(at, "\\");
        }
    }
    // The newline after the reason makes it match whole: "stopped" does not match a line that ends
    // in "stopped by the board".
    const std::regex line("Node " + std::to_string(node) +
                          " ended: a caller from 127\\.0\\.0\\.1, [0-9]+:[0-9]{2}:[0-9]{2}, " + reason +
                          "\n");
    std::smatch found;
    // npos is the largest size_t, so a test that expects this position to be less than another
    // also fails when the line is missing.
    return std::regex_search(log, found, line) ? static_cast<std::size_t>(found.position(0))
                                               : std::string::npos;
}

std::string InLine(int place) {
    // Built from the board's own format string, so the tests follow a change of its wording.
    char notice[128];
    std::snprintf(notice, sizeof notice, console::kWaitingInLine, place);
    return notice;
}

// A Unix socket bound at the path: listening (a live process holds it), or closed at once (what a
// killed node leaves). The listening one's descriptor, or -1.
int ListeningSocket(const std::string& path, bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind creates the socket file and close does not remove it. For the stale case the second
    // condition stops before listen, and the file stays behind with nobody answering. A failure
    // returns the same -1.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !listening ||
        listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The CPU time the process has used, user and system.
double CpuSeconds(pid_t pid) {
    return static_cast<double>(e2e::CpuTicks(pid)) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's state letter from /proc (R, S, T stopped, Z a zombie not reaped yet), once it is the
// one awaited; false when it never became it.
bool WaitForState(pid_t pid, char wanted) {
    return e2e::Eventually([&] { return e2e::StateOf(pid) == wanted; });
}

// The system call the process is in, from /proc (-1: none; the test may read it, the board is its
// child).
long SyscallOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return file >> number ? number : -1;
}

// Stops the board (SIGSTOP) while it sleeps in its loop's ppoll, so that whatever happens meanwhile is
// all there when it wakes, in one turn: a board caught anywhere else is let go on and caught again.
bool HoldStillInItsSleep(const BoardProcess& board) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (SyscallOf(board.Pid()) != SYS_ppoll) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        board.Signal(SIGSTOP);
        if (!WaitForState(board.Pid(), 'T')) return false;
        if (SyscallOf(board.Pid()) == SYS_ppoll) return true;
        board.Signal(SIGCONT);
    }
    return false;
}

// Asks the node itself, so an answer also proves that the call is still alive; -1 means none came
// in time.
pid_t NodePid(LineCaller& caller) {
    caller.Send("pid");
    if (!caller.WaitFor("pid ")) return -1;
    return std::atoi(caller.Received().c_str() + caller.Received().find("pid ") + 4);
}

TEST_F(BoardTest, ACallGetsANodeWithTheOptionsPassedThroughAndItsEndIsLogged) {
    BoardSetup setup = WithNodes(2);
    setup.passThrough = {"--config", "some folder"};
    BoardProcess board(setup);
    const int port = board.Port();
    ASSERT_NE(port, 0) << board.Output();
    LineCaller caller(port);
    ASSERT_TRUE(caller.WaitFor("node 1 ready with --config some folder\r\n")) << caller.Received();
    caller.Send("bye");
    EXPECT_TRUE(caller.WaitClosed());
    // Output() holds only what has been read so far, so this wait has to come before the search in
    // it.
    EXPECT_TRUE(board.WaitForOutput("Node 1 ended"));
    EXPECT_NE(EndLine(board.Output(), 1, "goodbye"), std::string::npos) << board.Output();
}

TEST_F(BoardTest, TheCallerPastEveryNodeHearsBusyAndIsLetGo) {
    BoardProcess board(WithNodes(2));
    const int port = board.Port();
    auto first = CallNode(port, 1);
    auto second = CallNode(port, 2);
    LineCaller third(port);
    EXPECT_TRUE(third.WaitClosed(3s)) << "refused once the grace is over, not held";
    // The whole text is compared, which is complete only after the close: the place in line, then
    // the busy notice, and nothing else.
    EXPECT_EQ(third.Received(), InLine(1) + kEveryNodeBusy);
    EXPECT_NE(NodePid(*first), -1) << "the calls on the nodes go on";
    EXPECT_TRUE(board.WaitForOutput("A caller from 127.0.0.1 was told every node is busy"));
}

// Callers past the last node wait in line in the order they came; one who hangs up leaves the line
// at once, and a newcomer never takes a freed node ahead of those already waiting.
TEST_F(BoardTest, CallersPastTheLastNodeWaitInLineFirstComeFirstServed) {
    BoardSetup setup = WithNodes(1);
    // Longer than the patience of a single wait, so the grace does not run out while the order of
    // the line is being checked.
    setup.waitingGrace = 20s;
    BoardProcess board(setup);
    const int port = board.Port();
    auto first = CallNode(port, 1);
    LineCaller gone(port);
    ASSERT_TRUE(gone.WaitFor(InLine(1)));
    LineCaller second(port);
    ASSERT_TRUE(second.WaitFor(InLine(2))) << second.Received();
    gone.HangUp();
    // The next caller may connect only after the board has noticed the hang-up; before that it
    // could rightly be given place 3.
    ASSERT_TRUE(board.WaitForOutput("hung up while waiting for a node")) << board.Output();
    LineCaller third(port);
    EXPECT_TRUE(third.WaitFor(InLine(2))) << "the one who hung up left the line: " << third.Received();

    first->Send("bye");
    EXPECT_TRUE(second.WaitFor("node 1 ready")) << "the longest waiting caller comes first";
    // Checked once the second caller has the node: had the newer one been served or told anything
    // more, its text would differ from the single notice.
    EXPECT_EQ(third.Received(), InLine(2)) << "the newer caller waits on";
    second.Send("bye");
    EXPECT_TRUE(third.WaitFor("node 1 ready"));
    EXPECT_EQ(board.Output().find("busy"), std::string::npos) << board.Output();
}

// A node frees and a newcomer connects while the board is held still in its sleep (SIGSTOP), so that
// both reach it in one turn: the caller already in line gets the node, the newcomer waits behind them.
TEST_F(BoardTest, ANewcomerInTheTurnANodeFreesWaitsBehindTheCallerInLine) {
    BoardSetup setup = WithNodes(1);
    setup.waitingGrace = 20s;
    BoardProcess board(setup);
    const int port = board.Port();
    auto first = CallNode(port, 1);
    const pid_t node = NodePid(*first);
    ASSERT_GT(node, 0);
    LineCaller waiting(port);
    ASSERT_TRUE(waiting.WaitFor(InLine(1))) << waiting.Received();

    ASSERT_TRUE(HoldStillInItsSleep(board));
    first->Send("bye");
    ASSERT_TRUE(WaitForState(node, 'Z')) << "the node has ended, not reaped yet";
    LineCaller newcomer(port);  // taken by the kernel, unanswered until the board goes on
    ASSERT_TRUE(newcomer.Connected());
    board.Signal(SIGCONT);

    EXPECT_TRUE(waiting.WaitFor("node 1 ready")) << waiting.Received();
    EXPECT_TRUE(newcomer.WaitFor(InLine(2))) << newcomer.Received();
    waiting.Send("bye");
    EXPECT_TRUE(newcomer.WaitFor("node 1 ready")) << newcomer.Received();
    EXPECT_EQ(newcomer.Received(), InLine(2) + "node 1 ready\r\n");
}

// A node that ends before it took the call (one whose plug-in crashes as it loads) leaves its caller
// to the board, which tells them the board is closed and logs why, every time.
TEST_F(BoardTest, ACallerWhoseNodeEndsBeforeItTookTheCallHearsTheBoardIsClosed) {
    BoardSetup setup = WithNodes(1);
    setup.passThrough = {"--silent"};
    BoardProcess board(setup);
    const int port = board.Port();
    for (int call = 0; call < 2; ++call) {
        LineCaller caller(port);
        EXPECT_TRUE(caller.WaitClosed()) << "call " << call;
        EXPECT_EQ(caller.Received(), kBoardClosed) << "call " << call;
    }
    EXPECT_TRUE(
        board.WaitForOutput("log 0 Node 1 ended before it took its call (failed (exit code 1)): the caller "
                            "from 127.0.0.1 was told the board is closed for a moment"))
        << board.Output();
}

// Callers who hang up as soon as they hear they wait cost the board next to no time.
TEST_F(BoardTest, CallersWhoHangUpInLineAreLetGoWithoutBusyWork) {
    BoardSetup setup = WithNodes(1);
    setup.waitingGrace = 2s;
    BoardProcess board(setup);
    const int port = board.Port();
    auto first = CallNode(port, 1);
    const double before = CpuSeconds(board.Pid());
    for (int i = 0; i < 5; ++i) {
        LineCaller caller(port);
        ASSERT_TRUE(caller.WaitFor("in line"));
    }
    ASSERT_TRUE(e2e::Eventually([&] {
        board.ReadAvailable();
        return e2e::Occurrences(board.Output(), "hung up while waiting") >= 5;
    })) << board.Output();
    LineCaller probe(port);
    ASSERT_TRUE(probe.WaitFor(InLine(1))) << "nobody else is in line: " << probe.Received();
    EXPECT_TRUE(probe.WaitFor(kBusyWords, 5s));
    EXPECT_LT(CpuSeconds(board.Pid()) - before, 0.5) << "the board spun";
}

// Whatever holds a node's socket path, the caller gets the next node that can start, and the log says
// what was skipped; a socket nobody answers on is cleared and its number serves again.
TEST_F(BoardTest, ANodeNumberWhoseSocketPathIsHeldIsSkippedAndAStaleSocketCleared) {
    struct Case {
        const char* name;
        std::function<int(const std::string&)> put;  // makes the thing at the path; a descriptor to close
        int node;                                    // the node the caller gets
        const char* logged;
    };
    const Case cases[] = {
        {"a file",
         [](const std::string& path) {
             std::ofstream(path) << "x";
             return -1;
         },
         2, "it is a file"},
        {"a FIFO",
         [](const std::string& path) {
             mkfifo(path.c_str(), 0600);
             return -1;
         },
         2, "it is a FIFO"},
        {"a symbolic link",
         [](const std::string& path) {
             (void)!symlink("/dev/null", path.c_str());
             return -1;
         },
         2, "it is a symbolic link"},
        {"a live socket", [](const std::string& path) { return ListeningSocket(path, true); }, 2,
         "a running process answers"},
        {"a stale socket", [](const std::string& path) { return ListeningSocket(path, false); }, 1,
         "removed the stale socket"},
    };
    for (const Case& c : cases) {
        e2e::TempFolder run{"frundak-board"};
        const int held = c.put(run.String() + "/node1.sock");
        BoardSetup setup = WithNodes(2);
        setup.runFolder = run.String();
        BoardProcess board(setup);
        auto caller = CallNode(board.Port(), c.node);
        EXPECT_TRUE(board.WaitForOutput(c.logged)) << c.name << ": " << board.Output();
        if (held >= 0) close(held);
    }
}

TEST_F(BoardTest, ANodeKilledMidCallIsReapedAndItsSlotServesTheNextCaller) {
    BoardProcess board(WithNodes(1));
    const int port = board.Port();
    auto first = CallNode(port, 1);
    // The pid is asked for while the call runs, so that the signal hits the node and not the
    // board.
    const pid_t node = NodePid(*first);
    ASSERT_GT(node, 0);
    kill(node, SIGKILL);
    EXPECT_TRUE(first->WaitClosed());
    EXPECT_TRUE(board.WaitForOutput("Node 1 ended"));
    EXPECT_NE(EndLine(board.Output(), 1, "crash (SIGKILL)"), std::string::npos) << board.Output();
    EXPECT_NE(board.Output().find("log 0 Node 1 ended"), std::string::npos) << "a crash is an error";
    // With a single node, this greeting can come only if the dead node's slot was given back;
    // otherwise the caller would be kept in line and then told busy.
    auto next = CallNode(port, 1);
    EXPECT_NE(NodePid(*next), -1);
}

TEST_F(BoardTest, CallersOneRightAfterAnotherNeverHearBusy) {
    BoardProcess board(WithNodes(1));
    const int port = board.Port();
    for (int call = 0; call < 50; ++call) {
        LineCaller caller(port);
        // Looks for the greeting anywhere in the received text, so a short stay in line while the
        // previous node is still ending is allowed.
        ASSERT_TRUE(caller.WaitFor("node 1 ready")) << "call " << call << ": " << caller.Received();
        // Half say goodbye and wait for the node to hang up; half just drop the line.
        if (call % 2 == 0) {
            caller.Send("bye");
            ASSERT_TRUE(caller.WaitClosed());
        }
    }
    EXPECT_EQ(board.Output().find("busy"), std::string::npos) << board.Output();
}

TEST_F(BoardTest, ABurstOfCallersPastEveryNodeAllHearBusyAtOnce) {
    BoardProcess board(WithNodes(2));
    const int port = board.Port();
    auto first = CallNode(port, 1);
    auto second = CallNode(port, 2);
    std::vector<std::unique_ptr<LineCaller>> burst;
    // All 60 connect before any of them is read, so they are past the last node together. The two
    // calls on the nodes do not end, so none of them can be served.
    for (int i = 0; i < 60; ++i) burst.push_back(std::make_unique<LineCaller>(port));
    for (std::size_t i = 0; i < burst.size(); ++i) {
        ASSERT_TRUE(burst[i]->Connected()) << "caller " << i;
        EXPECT_TRUE(burst[i]->WaitFor(kBusyWords, 3s))
            << "caller " << i << " heard: " << burst[i]->Received();
        EXPECT_TRUE(burst[i]->WaitClosed(3s)) << "caller " << i;
    }
    // A node still answers after the burst, so turning the others away did not disturb the running
    // call.
    EXPECT_NE(NodePid(*second), -1);
}

TEST_F(BoardTest, ANodeProgramThatCannotStartIsToldToTheCallerAndHoldsNoSlot) {
    BoardSetup setup = WithNodes(1);
    setup.nodeProgram = data.String() + "/no-such-program";
    BoardProcess board(setup);
    const int port = board.Port();
    for (int call = 0; call < 2; ++call) {
        LineCaller caller(port);
        EXPECT_TRUE(caller.WaitFor("The node could not be started"))
            << "call " << call << ": " << caller.Received();
    }
    EXPECT_TRUE(board.WaitForOutput("cannot start the node program")) << board.Output();
    EXPECT_EQ(board.Output().find("busy"), std::string::npos) << board.Output();
}

TEST_F(BoardTest, ASecondBoardOnTheSameDataFolderRefusesToStartAndNamesTheFirst) {
    BoardProcess first(WithNodes(1));
    ASSERT_NE(first.Port(), 0);
    // The first board must be fully up before the second starts, or it would be open which of the
    // two is refused.
    ASSERT_TRUE(first.WaitForOutput("The board is up"));
    BoardProcess second(WithNodes(1));
    const std::optional<int> status = second.WaitExit();
    ASSERT_TRUE(status);
    // WaitExit gives the raw wait status, so a death by signal has to be ruled out before the exit
    // code is read.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(
        second.Output().find("another board (pid " + std::to_string(first.Pid()) + ") is already running"),
        std::string::npos)
        << second.Output();
    // Port() finds the number in the output already kept, so asking again needs nothing new from
    // the board.
    auto caller = CallNode(first.Port(), 1);  // the first board serves on
}

TEST_F(BoardTest, ABoardOfAThousandNodesStartsAndServes) {
    BoardProcess board(WithNodes(1000));
    ASSERT_NE(board.Port(), 0) << board.Output();
    ASSERT_TRUE(board.WaitForOutput("The board is up with 1000 nodes")) << board.Output();
    // Only two calls are placed; they show that a large board still hands out its numbers from 1
    // upwards.
    auto first = CallNode(board.Port(), 1);
    auto second = CallNode(board.Port(), 2);
}

TEST_F(BoardTest, SigtermStopsEveryNodeThenTheBoard) {
    BoardSetup setup = WithNodes(3);
    setup.stopPatience = 500ms;
    setup.waitingGrace = 20s;
    BoardProcess board(setup);
    const int port = board.Port();
    auto first = CallNode(port, 1);
    auto second = CallNode(port, 2);
    auto stubborn = CallNode(port, 3);
    stubborn->Send("stubborn");
    ASSERT_TRUE(stubborn->WaitFor("stubborn\r\n"));
    LineCaller waiting(port);
    ASSERT_TRUE(waiting.WaitFor(InLine(1)));

    board.Signal(SIGTERM);
    EXPECT_TRUE(first->WaitFor("stopped\r\n"));
    EXPECT_TRUE(second->WaitFor("stopped\r\n"));
    EXPECT_TRUE(waiting.WaitClosed());
    EXPECT_EQ(waiting.Received(), InLine(1) + kBoardRestarting) << "the caller in line is told too";
    EXPECT_TRUE(stubborn->WaitClosed()) << "a node that will not stop is killed";
    const std::optional<int> status = board.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string& log = board.Output();
    const std::size_t end = log.find("The board has stopped");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(EndLine(log, 1, "stopped"), end) << log;
    EXPECT_LT(EndLine(log, 2, "stopped"), end) << log;
    EXPECT_LT(EndLine(log, 3, "stopped by the board"), end) << log;
}

}  // namespace
}  // namespace frundak::board_test
