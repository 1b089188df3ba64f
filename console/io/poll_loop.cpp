#include "io/poll_loop.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace frundak::console::io {
namespace {

// The signals let in only while a turn sleeps; none at first, and then ppoll keeps the mask it finds.
std::array<int, 8> inWaits{};
std::size_t inWaitsCount = 0;

// The mask of the calling thread's sleep: its mask now, less the signals taken in waits (so that any
// other signal it blocks, such as a signalfd's, stays blocked); null when there are none.
const sigset_t* WaitMask(sigset_t& mask) {
    if (inWaitsCount == 0 || pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0) return nullptr;
    for (std::size_t i = 0; i < inWaitsCount; ++i) sigdelset(&mask, inWaits.at(i));
    return &mask;
}

}  // namespace

void TakeSignalsOnlyInWaits(std::initializer_list<int> signals) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : signals) {
        sigaddset(&blocked, signal);
        const auto known = inWaits.begin() + static_cast<std::ptrdiff_t>(inWaitsCount);
        if (std::find(inWaits.begin(), known, signal) == known && inWaitsCount < inWaits.size())
            inWaits.at(inWaitsCount++) = signal;
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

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
    sigset_t mask;
    const int ready = ppoll(fds.data(), fds.size(), &wait, WaitMask(mask));
    now = Clock::now();
    if (ready > 0) return ready;
    for (pollfd& entry : fds) entry.revents = 0;
    return ready < 0 && errno != EINTR ? -1 : 0;
}

bool WaitReady(int fd, short events, std::chrono::nanoseconds timeout) {
    pollfd entry{fd, events, 0};
    const timespec wait = AsTimespec(timeout);
    sigset_t mask;
    return ppoll(&entry, 1, &wait, WaitMask(mask)) > 0;
}

}  // namespace frundak::console::io
