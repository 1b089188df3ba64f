/*
 * Puts PollTurn and WaitReady to work on a real pipe. A turn is begun with the longest sleep
 * allowed, given its descriptors and deadlines, and then waited for; after that each slot,
 * numbered from 0 in the order of adding, tells what poll found. The signal tests change the
 * handlers and the signal mask of the running program, so each puts back what it saved before it
 * ends.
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
    // The write end of a pipe does not report POLLIN, so this slot stays at 0 and Wait counts one
    // ready slot, not two.
    const std::size_t idle = turn.Add(ends[1], POLLIN);
    const std::size_t key = turn.Add(ends[0], POLLIN);
    const auto before = Clock::now();
    EXPECT_EQ(turn.Wait(), 1);
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_EQ(turn.Got(idle), 0);
    EXPECT_NE(turn.Got(key) & POLLIN, 0);
    EXPECT_EQ(turn.Slots(1, 1)[0].fd, ends[0]);
}

TEST_F(PipeTurn, SleepsUntilTheNearestDeadline) {
    turn.Begin(10s);
    turn.Add(ends[0], POLLIN);
    // An empty deadline changes nothing: of the 10s given to Begin, the 5s and the 30ms, the
    // shortest is what Timeout gives.
    turn.Due(std::nullopt);
    turn.Due(turn.Now() + 5s);
    turn.Due(turn.Now() + 30ms);
    // The equality can be exact because the deadlines were counted from turn.Now(), the same fixed
    // moment that Timeout measures from.
    EXPECT_EQ(turn.Timeout(), 30ms);
    const auto before = Clock::now();
    EXPECT_EQ(turn.Wait(), 0);
    // Less than 30ms is asked for, since a little of the time had passed between Begin and the
    // clock reading above.
    EXPECT_GE(Clock::now() - before, 25ms);
    EXPECT_EQ(turn.Got(0), 0);
    // The reading was taken after Begin, so this holds because Wait moves the turn's time on.
    EXPECT_GE(turn.Now(), before);
}

TEST_F(PipeTurn, EachTurnStartsWithNoSources) {
    turn.Begin(0ns);
    turn.Add(ends[0], POLLIN);
    turn.Add(ends[1], POLLOUT);
    turn.Begin(0ns);
    EXPECT_EQ(turn.Size(), 0U);
    // The write end of an empty pipe is ready for POLLOUT at once; a result of 0 shows that the
    // second Begin dropped that slot.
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
    EXPECT_LT(Clock::now() - before, 15s);
    EXPECT_EQ(turn.Got(0), 0);
    alarm(0);
    sigaction(SIGALRM, &saved, nullptr);
}

volatile sig_atomic_t asked = 0;
void OnAsk(int) { asked = 1; }
volatile sig_atomic_t otherCame = 0;
void OnOther(int) { otherCame = 1; }

// The loop looks at what the handler set, then the signal comes, then the loop sleeps: the sleep ends
// at once, with the handler run inside it, in a turn and in WaitReady alike.
TEST_F(PipeTurn, ASignalThatComesJustBeforeTheSleepEndsItAtOnce) {
    struct sigaction action = {};
    action.sa_handler = &OnAsk;
    struct sigaction saved = {};
    sigaction(SIGUSR1, &action, &saved);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    TakeSignalsOnlyInWaits({SIGUSR1});
    for (const bool inTurn : {true, false}) {
        SCOPED_TRACE(inTurn ? "PollTurn::Wait" : "WaitReady");
        asked = 0;
        raise(SIGUSR1);
        // The signal is blocked by now, so raise leaves it pending and the handler waits for the
        // sleep to let it in.
        EXPECT_EQ(asked, 0) << "the handler ran outside the sleep, after the loop had looked";
        const auto start = Clock::now();
        if (inTurn) {
            turn.Begin(20s);
            turn.Add(ends[0], POLLIN);
            EXPECT_EQ(turn.Wait(), 0);
        } else {
            EXPECT_FALSE(WaitReady(ends[0], POLLIN, 20s));
        }
        EXPECT_EQ(asked, 1);
        EXPECT_LT(Clock::now() - start, 10s) << "the sleep ran its whole time";
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGUSR1, &saved, nullptr);
}

// A signal blocked for a signalfd stays blocked in the sleep: only the signals taken in waits come in.
TEST_F(PipeTurn, TheSleepLetsInOnlyTheSignalsTakenInWaits) {
    struct sigaction action = {};
    action.sa_handler = &OnOther;
    struct sigaction saved = {};
    sigaction(SIGUSR2, &action, &saved);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    sigset_t other;
    sigemptyset(&other);
    sigaddset(&other, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &other, nullptr);
    TakeSignalsOnlyInWaits({SIGUSR1});
    raise(SIGUSR2);
    turn.Begin(20ms);
    turn.Add(ends[0], POLLIN);
    EXPECT_EQ(turn.Wait(), 0);
    EXPECT_EQ(otherCame, 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGUSR2), 1) << "still waiting for its signalfd";
    const timespec none{};
    // Takes the pending SIGUSR2 without waiting, before the old mask comes back; otherwise
    // unblocking it would run OnOther.
    sigtimedwait(&other, nullptr, &none);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGUSR2, &saved, nullptr);
}

TEST_F(PipeTurn, WaitReadyTellsAReadyDescriptorFromATimeout) {
    EXPECT_FALSE(WaitReady(ends[0], POLLIN, 10ms));
    EXPECT_TRUE(WaitReady(ends[1], POLLOUT, 10s));
    close(ends[1]);
    // The copy of the read end also leaves TearDown two open descriptors to close.
    ends[1] = dup(ends[0]);  // the writer gone: a hang-up counts as ready
    EXPECT_TRUE(WaitReady(ends[0], POLLIN, 10s));
}

}  // namespace
}  // namespace frundak::console::io
