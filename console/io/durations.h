// Durations and deadlines as the system calls want them: a timespec from a duration (one below
// zero waits not at all), and the time left until the nearest of several deadlines.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>

namespace frundak::console::io {

using Clock = std::chrono::steady_clock;

timespec AsTimespec(std::chrono::nanoseconds wait);

// The wait left: `longest`, or less when the deadline comes first (never below zero).
std::chrono::nanoseconds Until(std::optional<Clock::time_point> deadline, Clock::time_point now,
                               std::chrono::nanoseconds longest);

}  // namespace frundak::console::io
