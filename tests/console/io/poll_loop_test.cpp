/*
 * Runs PollTurn through whole turns on a real pipe: Begin clears the sources and sets the longest
 * wait, Add hands out slots, Due shortens the wait, and Wait fills in what Got reports. WaitReady,
 * the form for a single descriptor, is checked on the same pipe. Time bounds are loose, so a busy
 * machine does not fail them.
 */
#include "io/poll_loop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

namespace frundak::console::io {
namespace {

using namespace std::chrono_literals;

class PipeTurn : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(ends), 0); }
    void TearDown() override {
        close(ends[0]);
        close(ends[1]);
    }
    int ends[2] = {-1, -1};
    PollTurn turn;
};

TEST_F(PipeTurn, EndsAtOnceWhenASourceIsReadyAndTellsWhichSlot) {
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    turn.Begin(10s);
    // Nothing can be read from a pipe's write end, so this slot stays quiet beside the ready one.
    const std::size_t idle = turn.Add(ends[1], POLLIN);
    const std::size_t key = turn.Add(ends[0], POLLIN);
    const auto before = Clock::now();
    EXPECT_EQ(turn.Wait(), 1);
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_EQ(turn.Got(idle), 0);
    EXPECT_NE(turn.Got(key) & POLLIN, 0);
    // The view starts at slot 1, so its element 0 is the second source added.
    EXPECT_EQ(turn.Slots(1, 1)[0].fd, ends[0]);
}

TEST_F(PipeTurn, SleepsUntilTheNearestDeadline) {
    turn.Begin(10s);
    turn.Add(ends[0], POLLIN);
    // An empty deadline must leave the wait as it was; of the 10s, 5s and 30ms on offer, 30ms
    // wins.
    turn.Due(std::nullopt);
    turn.Due(turn.Now() + 5s);
    turn.Due(turn.Now() + 30ms);
    EXPECT_EQ(turn.Timeout(), 30ms);
    const auto before = Clock::now();
    EXPECT_EQ(turn.Wait(), 0);
    EXPECT_GE(Clock::now() - before, 25ms);
    EXPECT_EQ(turn.Got(0), 0);
    EXPECT_GE(turn.Now(), before);
}

TEST_F(PipeTurn, EachTurnStartsWithNoSources) {
    turn.Begin(0ns);
    turn.Add(ends[0], POLLIN);
    turn.Add(ends[1], POLLOUT);
    turn.Begin(0ns);
    EXPECT_EQ(turn.Size(), 0U);
    EXPECT_EQ(turn.Wait(), 0);
}

void OnAlarm(int) {}

TEST_F(PipeTurn, ASignalEndsTheTurnWithNothingReady) {
    struct sigaction action = {};
    action.sa_handler = &OnAlarm;  // no SA_RESTART: the wait is cut short, as a stop signal must
    struct sigaction saved = {};
    sigaction(SIGALRM, &action, &saved);
    turn.Begin(20s);
    turn.Add(ends[0], POLLIN);
    alarm(1);
    const auto before = Clock::now();
    EXPECT_EQ(turn.Wait(), 0);
    // The alarm comes after about 1s; 15s still lies clearly below the full 20s.
    EXPECT_LT(Clock::now() - before, 15s);
    EXPECT_EQ(turn.Got(0), 0);
    alarm(0);
    sigaction(SIGALRM, &saved, nullptr);
}

TEST_F(PipeTurn, WaitReadyTellsAReadyDescriptorFromATimeout) {
    EXPECT_FALSE(WaitReady(ends[0], POLLIN, 10ms));
    EXPECT_TRUE(WaitReady(ends[1], POLLOUT, 10s));
    close(ends[1]);
    // A duplicate of the read end takes the place of the writer, so TearDown still has two open
    // descriptors to close.
    ends[1] = dup(ends[0]);  // the writer gone: a hang-up counts as ready
    EXPECT_TRUE(WaitReady(ends[0], POLLIN, 10s));
}

}  // namespace
}  // namespace frundak::console::io
