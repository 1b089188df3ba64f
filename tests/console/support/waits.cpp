#include "waits.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

Arrival ReadArrival(int fd, std::chrono::milliseconds wait, std::string& into) {
    if (fd < 0) return Arrival::Ended;
    pollfd polled{fd, POLLIN, 0};
    if (poll(&polled, 1, static_cast<int>(std::max(wait, 0ms).count())) <= 0) return Arrival::Nothing;
    char buffer[8192];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return Arrival::Nothing;
    if (got <= 0) return Arrival::Ended;
    into.append(buffer, static_cast<std::size_t>(got));
    return Arrival::Bytes;
}

}  // namespace frundak::e2e
