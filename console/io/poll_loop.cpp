#include "io/poll_loop.h"

#include <algorithm>
#include <cerrno>

namespace frundak::console::io {

void PollTurn::Begin(std::chrono::nanoseconds longest) {
    fds.clear();
    now = Clock::now();
    timeout = std::max(longest, std::chrono::nanoseconds::zero());
}

std::size_t PollTurn::Add(int fd, short events) {
    fds.push_back({fd, events, 0});
    return fds.size() - 1;
}

void PollTurn::Due(std::optional<Clock::time_point> deadline) { timeout = Until(deadline, now, timeout); }

int PollTurn::Wait() {
    const timespec wait = AsTimespec(timeout);
    const int ready = ppoll(fds.data(), fds.size(), &wait, nullptr);
    now = Clock::now();
    if (ready > 0) return ready;
    for (pollfd& entry : fds) entry.revents = 0;
    return ready < 0 && errno != EINTR ? -1 : 0;
}

bool WaitReady(int fd, short events, std::chrono::nanoseconds timeout) {
    pollfd entry{fd, events, 0};
    const timespec wait = AsTimespec(timeout);
    return ppoll(&entry, 1, &wait, nullptr) > 0;
}

}  // namespace frundak::console::io
