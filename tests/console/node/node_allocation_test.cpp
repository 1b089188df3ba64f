// A node's idle turn allocates nothing: the caller on its line, the sysop's side on the link, the loop
// turning for its deadlines. Counted by the global operator new replaced in
// support/allocation_count.cpp, which is why this test is a program of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "allocation_count.h"
#include "node/link_sysop.h"
#include "node/node_channels.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;

TEST(NodeTurn, AnIdleTurnAllocatesNothing) {
    const e2e::TempFolder scratch("frundak-turns");
    const std::filesystem::path& folder = scratch.Path();
    std::filesystem::create_directories(folder / "run");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    {
        HostLog log((folder / "host.log").string());
        LinkSysop sysop((folder / "run").string(), 1, {});
        NodeChannels channels(sysop, log, folder.string(), folder.string());
        channels.AttachCaller(pair[0], "192.0.2.7");
        channels.Status().SetInfo(StatusInfo{"Ann", link::NodeState::Chat, StatusClock::now(), true});
        const auto idle = [&channels] { channels.PumpUntil(KeyClock::now() + 200us, [] { return false; }); };
        for (int turn = 0; turn < 10; ++turn) idle();  // the first turns may size what they keep
        const uint64_t turns = channels.LoopTurns();
        const unsigned long before = e2e::Allocations();
        ASSERT_GT(before, 0u) << "the count runs: what was set up allocated";
        for (int turn = 0; turn < 200; ++turn) idle();
        EXPECT_GE(channels.LoopTurns() - turns, 200u);
        // The status row's clock is made again once a second: a few at most.
        EXPECT_LE(e2e::Allocations() - before, 8u);
    }
    close(pair[1]);
}

}  // namespace
}  // namespace frundak::console
