#include "io/durations.h"

#include <algorithm>

namespace frundak::console::io {

timespec AsTimespec(std::chrono::nanoseconds wait) {
    wait = std::max(wait, std::chrono::nanoseconds::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

std::chrono::nanoseconds Until(std::optional<Clock::time_point> deadline, Clock::time_point now,
                               std::chrono::nanoseconds longest) {
    longest = std::max(longest, std::chrono::nanoseconds::zero());
    if (!deadline) return longest;
    return std::clamp<std::chrono::nanoseconds>(*deadline - now, std::chrono::nanoseconds::zero(), longest);
}

}  // namespace frundak::console::io
