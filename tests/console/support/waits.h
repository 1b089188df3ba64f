// Waits with a deadline, for every test that waits on what it checks: a condition looked at again and
// again, or a connection read in slices until what the test looks for has come. Nothing sleeps for a
// guessed time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace frundak::e2e {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kPatience = 10s;

// Waits for the condition with a deadline, looking again every few milliseconds (for what a test can
// only see from outside: a log line, a file).
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Reads until `done` holds, the patience is over, or nothing more can come: `read` takes what arrives
// within the wait it is given (a slice of the patience, 50 ms at most) and says whether the far end is
// still open. Whether `done` holds at the end.
bool ReadUntil(std::chrono::milliseconds patience, const std::function<bool()>& done,
               const std::function<bool(std::chrono::milliseconds wait)>& read);

}  // namespace frundak::e2e
