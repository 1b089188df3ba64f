// A node's idle turn allocates nothing: the caller on its line, the sysop's side on the link, the loop
// turning for its deadlines. Counted by the global operator new replaced below, which is why this test
// is a program of its own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>

#include "node/link_sysop.h"
#include "node/node_channels.h"
#include "temp_folder.h"

namespace {

unsigned long allocations = 0;

}  // namespace

// Kept out of line: inlined, the compiler pairs malloc and free with a new and delete it does not know
// are replaced, and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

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
        const unsigned long before = allocations;
        for (int turn = 0; turn < 200; ++turn) idle();
        EXPECT_GE(channels.LoopTurns() - turns, 200u);
        // The status row's clock is made again once a second: a few at most.
        EXPECT_LE(allocations - before, 8u);
    }
    close(pair[1]);
}

}  // namespace
}  // namespace frundak::console
