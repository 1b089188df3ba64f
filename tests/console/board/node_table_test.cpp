#include "board/node_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "link_socket/node_exit.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;

TEST(NodeTable, TakesTheLowestFreeSlotUntilEveryNodeIsBusy) {
    NodeTable table = MakeNodeTable(2);
    const BoardClock::time_point now{};
    EXPECT_EQ(TakeSlot(table, 100, "10.0.0.1", now), 1);
    EXPECT_EQ(TakeSlot(table, 101, "10.0.0.2", now), 2);
    EXPECT_EQ(FreeSlotNumber(table), 0);
    EXPECT_EQ(TakeSlot(table, 102, "10.0.0.3", now), 0);
    EXPECT_EQ(RunningCount(table), 2);

    ASSERT_TRUE(FreeSlot(table, 100, 0, now + 5s));
    EXPECT_EQ(FreeSlotNumber(table), 1);
    EXPECT_EQ(TakeSlot(table, 103, "10.0.0.4", now), 1);
    EXPECT_EQ(FindSlot(table, 1)->address, "10.0.0.4");
    EXPECT_TRUE(FindSlot(table, 1)->caller.empty()) << "a new call starts with nothing of the last one";
}

TEST(NodeTable, FreeingAPidOfNoSlotChangesNothing) {
    NodeTable table = MakeNodeTable(1);
    TakeSlot(table, 100, "10.0.0.1", {});
    EXPECT_FALSE(FreeSlot(table, 999, 0, {}));
    EXPECT_EQ(RunningCount(table), 1);
    ASSERT_TRUE(FreeSlot(table, 100, 0, {}));
    EXPECT_FALSE(FreeSlot(table, 100, 0, {})) << "a slot is freed once";
}

TEST(NodeTable, TheEndedCallKeepsItsCallerAndLength) {
    NodeTable table = MakeNodeTable(3);
    const BoardClock::time_point started{};
    TakeSlot(table, 100, "10.0.0.1", started);
    TakeSlot(table, 101, "192.168.1.7", started);
    FindSlot(table, 2)->caller = "Ann";
    const std::optional<EndedCall> ended =
        FreeSlot(table, 101, W_EXITCODE(kNodeExitHangUp, 0), started + 3725s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(EndOfCallLine(*ended), "Node 2 ended: Ann from 192.168.1.7, 1:02:05, hang-up");
}

struct EndCase {
    int status;
    bool stopping;
    const char* reason;
    bool fault;
};

TEST(NodeTable, EndOfCallLineSaysWhyFromTheExitStatus) {
    const EndCase cases[] = {
        {W_EXITCODE(kNodeExitGoodbye, 0), false, "goodbye", false},
        {W_EXITCODE(kNodeExitHangUp, 0), false, "hang-up", false},
        {W_EXITCODE(kNodeExitLostLine, 0), false, "lost line", false},
        {W_EXITCODE(kNodeExitIdle, 0), false, "idle", false},
        {W_EXITCODE(kNodeExitLockedOut, 0), false, "locked out", false},
        {W_EXITCODE(kNodeExitStopped, 0), true, "stopped", false},
        {W_EXITCODE(kNodeExitFailed, 0), false, "failed (exit code 1)", true},
        {W_EXITCODE(77, 0), false, "failed (exit code 77)", true},
        {W_EXITCODE(0, SIGSEGV), false, "crash (SIGSEGV)", true},
        {W_EXITCODE(0, SIGKILL), false, "crash (SIGKILL)", true},
        {W_EXITCODE(0, SIGTERM), false, "crash (SIGTERM)", true},
        {W_EXITCODE(0, SIGTERM), true, "stopped by the board", false},
        {W_EXITCODE(0, SIGKILL), true, "stopped by the board", false},
        {W_EXITCODE(0, SIGABRT), true, "crash (SIGABRT)", true},
    };
    for (const EndCase& c : cases) {
        EndedCall call{4, "", "10.0.0.9", 59s, c.status, c.stopping};
        EXPECT_EQ(EndOfCallLine(call),
                  std::string("Node 4 ended: a caller from 10.0.0.9, 0:00:59, ") + c.reason)
            << "status " << c.status << (c.stopping ? " while stopping" : "");
        EXPECT_EQ(EndedInFault(c.status, c.stopping), c.fault) << c.reason;
    }
}

}  // namespace
}  // namespace frundak::console
