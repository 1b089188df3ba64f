// Waits with a deadline, for every test that waits on what it checks: a condition looked at again and
// again, or a connection read in slices until what the test looks for has come. Nothing sleeps for a
// guessed time.
#pragma once

#include <chrono>
#include <functional>
#include <string>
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

// What a descriptor gave within the wait (one read of what has come): some bytes, appended to `into`;
// nothing yet; or its end (the far end closed it, or it failed).
enum class Arrival { Bytes, Nothing, Ended };
Arrival ReadArrival(int fd, std::chrono::milliseconds wait, std::string& into);

// How often `what` stands in `text` (what has come so far, while a test waits for a count).
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

}  // namespace frundak::e2e
