// A turn of the loop allocates nothing once its sources are on it: counted by the global operator new
// replaced in support/allocation_count.cpp, which is why this test is a program of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "allocation_count.h"
#include "io/loop.h"
#include "io/output_queue.h"

namespace frundak::console::io {
namespace {

using namespace std::chrono_literals;

// A writer's source: its descriptor with room wanted while its queue holds bytes, and a deadline.
struct QueueSource : Source {
    int fd = -1;
    OutputQueue queue;
    void Want(Wants& wants) override {
        wants.Watch(fd, static_cast<short>(POLLIN | queue.Events()));
        wants.Due(wants.Now() + 1h);
    }
    void Ready(std::span<const pollfd> got, Clock::time_point) override {
        if ((got[0].revents & POLLOUT) != 0) queue.Send(fd);
    }
};

TEST(LoopTurn, AllocatesNothingOnceItsSourcesAreOnIt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Loop loop;
    QueueSource sources[8];
    for (QueueSource& source : sources) {
        source.fd = ends[1];
        loop.Add(source);
    }
    sources[0].queue.Append("a few bytes that go at the first turn, and then the queue is empty");
    loop.Turn(0ns);  // the first turn may size what it keeps
    const unsigned long before = e2e::Allocations();
    ASSERT_GT(before, 0u) << "the count runs: what was set up allocated";
    for (int turn = 0; turn < 1000; ++turn) loop.Turn(0ns);
    EXPECT_EQ(e2e::Allocations(), before);
    for (QueueSource& source : sources) loop.Remove(source);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace frundak::console::io
