/*
 * Checks the split of a wait into timespec fields and the choice of how long to sleep, with a
 * made-up now, so nothing here really waits.
 */
#include "io/durations.h"

#include <gtest/gtest.h>

namespace frundak::console::io {
namespace {

using namespace std::chrono_literals;

TEST(AsTimespec, SplitsSecondsAndNanosecondsAndNeverGoesBelowZero) {
    struct Case {
        std::chrono::nanoseconds wait;
        time_t seconds;
        long nanoseconds;
    };
    // 1500ms splits into 1 s and 500'000'000 ns, and 999'999'999ns is the last value before the
    // carry.
    const Case cases[] = {
        {0ns, 0, 0}, {1500ms, 1, 500'000'000}, {999'999'999ns, 0, 999'999'999}, {3s, 3, 0}, {-5ms, 0, 0}};
    for (const Case& c : cases) {
        const timespec got = AsTimespec(c.wait);
        EXPECT_EQ(got.tv_sec, c.seconds) << c.wait.count();
        EXPECT_EQ(got.tv_nsec, c.nanoseconds) << c.wait.count();
    }
}

TEST(Until, TakesTheNearerOfTheDeadlineAndTheLongestWait) {
    const Clock::time_point now{100s};
    EXPECT_EQ(Until(std::nullopt, now, 1s), 1s);
    EXPECT_EQ(Until(now + 200ms, now, 1s), 200ms);
    EXPECT_EQ(Until(now + 5s, now, 1s), 1s);
    EXPECT_EQ(Until(now - 1s, now, 1s), 0ns);  // overdue: no wait at all
    // The largest time point the clock has must still give the longest wait.
    EXPECT_EQ(Until(Clock::time_point::max(), now, 1s), 1s);
}

}  // namespace
}  // namespace frundak::console::io
