// The loop on real pipes and signals: sources called with their own slots when ready or due, added and
// removed (also within a turn), the nearest deadline, and signals as a source that ends a sleep at once.
#include "io/loop.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <utility>
#include <vector>

#include "io/signal_source.h"

namespace frundak::console::io {
namespace {

using namespace std::chrono_literals;

// A source of the test's own: the slots it asks for, its deadline, and every call it got.
struct Recorder : Source {
    std::vector<std::pair<int, short>> watched;
    std::optional<Clock::time_point> due;
    std::vector<std::vector<pollfd>> calls;
    std::function<void()> onReady;

    void Want(Wants& wants) override {
        for (const auto& [fd, events] : watched) wants.Watch(fd, events);
        wants.Due(due);
    }
    void Ready(std::span<const pollfd> got, Clock::time_point) override {
        calls.emplace_back(got.begin(), got.end());
        if (onReady) onReady();
    }
};

class PipeLoop : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(ends), 0); }
    void TearDown() override {
        close(ends[0]);
        close(ends[1]);
    }
    int ends[2] = {-1, -1};
    Loop loop;
};

TEST_F(PipeLoop, CallsOnlyTheReadySourceWithItsOwnSlotsInOrder) {
    Recorder idle;
    idle.watched = {{ends[0], POLLIN}};
    Recorder keys;
    keys.watched = {{-1, POLLIN}, {ends[1], POLLOUT}, {ends[0], POLLIN}};
    loop.Add(idle);
    loop.Add(keys);
    const auto before = Clock::now();
    EXPECT_EQ(loop.Turn(10s), 1);
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_TRUE(idle.calls.empty());
    ASSERT_EQ(keys.calls.size(), 1u);
    ASSERT_EQ(keys.calls[0].size(), 3u);
    EXPECT_EQ(keys.calls[0][0].revents, 0) << "a gap in the list is passed over";
    EXPECT_NE(keys.calls[0][1].revents & POLLOUT, 0);
    EXPECT_EQ(keys.calls[0][2].revents, 0);

    ASSERT_EQ(write(ends[1], "k", 1), 1);
    keys.watched = {{ends[0], POLLIN}};
    EXPECT_EQ(loop.Turn(10s), 2) << "the wishes are asked again each turn";
    ASSERT_EQ(idle.calls.size(), 1u);
    EXPECT_NE(idle.calls[0][0].revents & POLLIN, 0);
}

TEST_F(PipeLoop, SleepsUntilTheNearestDeadlineAndCallsTheSourceThatWasDue) {
    Recorder far;
    far.due = Clock::now() + 5s;
    Recorder near;
    near.watched = {{ends[0], POLLIN}};
    near.due = Clock::now() + 30ms;
    Recorder none;
    loop.Add(far);
    loop.Add(near);
    loop.Add(none);
    const auto before = Clock::now();
    EXPECT_EQ(loop.Turn(10s), 1);
    EXPECT_GE(Clock::now() - before, 25ms);
    EXPECT_LE(loop.LastTimeout(), 30ms);
    EXPECT_TRUE(far.calls.empty());
    ASSERT_EQ(near.calls.size(), 1u);
    EXPECT_EQ(near.calls[0][0].revents, 0) << "called for its time, not for its descriptor";
    EXPECT_GE(loop.Now(), *near.due);

    near.due = Clock::now() - 1s;  // past already: the turn does not sleep
    const auto again = Clock::now();
    EXPECT_EQ(loop.Turn(10s), 1);
    EXPECT_LT(Clock::now() - again, 5s);
}

TEST_F(PipeLoop, ASourceRemovedWithinATurnIsNotCalledAndOneAddedWaitsForTheNext) {
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    Recorder first;
    Recorder second;
    Recorder late;
    for (Recorder* source : {&first, &second, &late}) source->watched = {{ends[0], POLLIN}};
    first.onReady = [&] {
        loop.Remove(second);
        loop.Add(late);
    };
    loop.Add(first);
    loop.Add(second);
    EXPECT_EQ(loop.Turn(10s), 1);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_TRUE(late.calls.empty());
    EXPECT_FALSE(loop.Holds(second));
    first.onReady = nullptr;
    EXPECT_EQ(loop.Turn(10s), 2);
    EXPECT_EQ(late.calls.size(), 1u);
    loop.Remove(first);
    loop.Remove(late);
    EXPECT_EQ(loop.Turn(0ns), 0);
}

// The loop looks at what the signals said, then the signal comes, then the loop sleeps: the sleep ends
// at once, and the signal is taken there, by the loop's source, never by a handler in the middle of work.
TEST_F(PipeLoop, ASignalThatComesJustBeforeTheSleepEndsItAtOnce) {
    std::vector<int> taken;
    SignalSource signals({SIGUSR1}, [&](int signal) { taken.push_back(signal); });
    ASSERT_TRUE(signals.Open());
    Recorder pipeSource;
    pipeSource.watched = {{ends[0], POLLIN}};
    loop.Add(pipeSource);
    loop.Add(signals);
    for (int round = 0; round < 2; ++round) {
        taken.clear();
        raise(SIGUSR1);
        EXPECT_TRUE(taken.empty()) << "the signal was taken outside the loop's turn";
        const auto start = Clock::now();
        EXPECT_EQ(loop.Turn(20s), 1);
        EXPECT_EQ(taken, std::vector<int>{SIGUSR1});
        EXPECT_LT(Clock::now() - start, 10s) << "the sleep ran its whole time";
    }
    loop.Remove(signals);
}

volatile sig_atomic_t otherCame = 0;
void OnOther(int) { otherCame = 1; }

// A signal the source does not take stays as its owner has it (blocked, waiting for its own reader);
// once the source is gone its own signals are let in again, none of them left pending.
TEST_F(PipeLoop, TheSourceTakesOnlyItsOwnSignalsAndGivesThemBackAtItsEnd) {
    struct sigaction action = {};
    action.sa_handler = &OnOther;
    struct sigaction saved = {};
    sigaction(SIGUSR2, &action, &saved);
    sigset_t other;
    sigemptyset(&other);
    sigaddset(&other, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &other, nullptr);
    {
        SignalSource signals({SIGUSR1}, [](int) {});
        loop.Add(signals);
        raise(SIGUSR2);
        raise(SIGUSR1);
        EXPECT_EQ(loop.Turn(20ms), 1);
        EXPECT_EQ(otherCame, 0);
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGUSR2), 1) << "still waiting for its owner";
        raise(SIGUSR1);  // left unread: taken at the source's end, not delivered once the mask is back
        loop.Remove(signals);
    }
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 0);
    const timespec none{};
    sigtimedwait(&other, nullptr, &none);
    pthread_sigmask(SIG_UNBLOCK, &other, nullptr);
    sigaction(SIGUSR2, &saved, nullptr);
}

TEST_F(PipeLoop, WaitReadyTellsAReadyDescriptorFromATimeout) {
    EXPECT_FALSE(WaitReady(ends[0], POLLIN, 10ms));
    EXPECT_TRUE(WaitReady(ends[1], POLLOUT, 10s));
    close(ends[1]);
    ends[1] = dup(ends[0]);  // the writer gone: a hang-up counts as ready
    EXPECT_TRUE(WaitReady(ends[0], POLLIN, 10s));
}

}  // namespace
}  // namespace frundak::console::io
