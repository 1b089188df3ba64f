#include "waits.h"

#include <algorithm>

namespace frundak::e2e {

bool ReadUntil(std::chrono::milliseconds patience, const std::function<bool()>& done,
               const std::function<bool(std::chrono::milliseconds wait)>& read) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !read(std::min(left, 50ms))) return done();
    }
    return true;
}

}  // namespace frundak::e2e
