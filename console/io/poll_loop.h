// One turn of a poll loop. The loop's owner begins a turn with the longest it may sleep; each source of
// the turn (a socket, a terminal, a pipe, a child's output) adds the descriptors it waits on, with just
// the events it wants this turn (output only while some is queued, input only while there is room for
// it), and the deadline by which it must be served; Wait sleeps in ppoll until something is ready, a
// signal comes or the nearest deadline is due; then each source reads back the results of its own
// slots. The sources change from turn to turn, so nothing is registered for longer than a turn, and
// the descriptor list is kept between turns so that a turn allocates nothing.
//
// The plug-in's host operations block, so a node runs its loop from inside them: one turn at a time
// until the operation's condition holds or its deadline passes.
//
// A signal that a handler takes (a node's stop signals) must not come between the loop's last look at
// what the handler set and the sleep: the loop would sleep the whole turn with the request unseen. Such
// signals are blocked at all times except during the sleep itself, which ppoll lets them into (its
// signal mask): one that came before the sleep is delivered as it starts and ends it at once.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "io/durations.h"

namespace frundak::console::io {

class PollTurn {
public:
    // Starts a turn that sleeps no longer than `longest`; the clock is read here.
    void Begin(std::chrono::nanoseconds longest);
    std::size_t Add(int fd, short events);  // the slot of the descriptor in this turn
    // The list itself, for a source that appends its descriptors in one go (they take the next slots).
    std::vector<pollfd>& Fds() { return fds; }
    std::size_t Size() const { return fds.size(); }
    void Due(std::optional<Clock::time_point> deadline);  // the turn ends by then at the latest
    // Sleeps; the number of descriptors ready, 0 when the time ran out or a signal came, -1 on a
    // failure. Whenever it is not positive, no slot reads as ready. The clock is read again after.
    int Wait();

    short Got(std::size_t slot) const { return fds[slot].revents; }
    pollfd& operator[](std::size_t slot) { return fds[slot]; }
    std::span<const pollfd> Slots(std::size_t first, std::size_t count) const {
        return std::span<const pollfd>(fds).subspan(first, count);
    }
    Clock::time_point Now() const { return now; }
    std::chrono::nanoseconds Timeout() const { return timeout; }

private:
    std::vector<pollfd> fds;
    Clock::time_point now;
    std::chrono::nanoseconds timeout{0};
};

// Waits until one descriptor is ready for `events`, the time is up or a signal comes: true when ready
// (an error or hang-up on it counts as ready: the next read or write tells which).
bool WaitReady(int fd, short events, std::chrono::nanoseconds timeout);

// Blocks the signals on the calling thread from now on, except while a turn of this thread sleeps
// (PollTurn::Wait, WaitReady): their handlers run only there, and the wait then ends at once. For a
// process whose loop looks at what the handlers set after each wait; call it once the handlers are in.
void TakeSignalsOnlyInWaits(std::initializer_list<int> signals);

}  // namespace frundak::console::io
