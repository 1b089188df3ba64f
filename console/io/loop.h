// The loop every process of the host runs on: the board, each node, the sysop console. Sources are
// registered on it and removed when done; each one says, at every turn, which descriptors it waits on
// with the events it wants now (output only while some is queued, input only while there is room for
// it) and by when it must be called at the latest. A turn asks every source, sleeps in one ppoll until
// a descriptor is ready or the nearest deadline is due, and then calls each source that got something
// or whose time came, in the order they were added, with the results of its own descriptors.
//
// Signals are a source too (io/signal_source.h): blocked at all times and read from a descriptor, so a
// signal that comes while the process is busy waits, is never lost between turns, and ends the next
// sleep at once.
//
// The plug-in's host operations block, so a node runs its loop from inside them: a turn at a time until
// the operation's condition holds or its deadline passes.
//
// A turn allocates nothing: the descriptor list and the sources' slots keep their room from turn to turn.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/durations.h"

namespace frundak::console::io {

// What a source asks of the next turn.
class Wants {
public:
    // A descriptor and the events wanted on it now (0: only its hang-up or failure). A negative
    // descriptor is a slot the sleep passes over: a source whose list has a gap keeps its slots in step.
    void Watch(int fd, short events) { fds.push_back(pollfd{fd, events, 0}); }
    // The source is called by then at the latest, whatever comes; none: only when a descriptor is ready.
    void Due(std::optional<Clock::time_point> deadline) {
        if (deadline && (!due || *deadline < *due)) due = deadline;
    }
    Clock::time_point Now() const { return now; }

private:
    friend class Loop;
    Wants(std::vector<pollfd>& list, Clock::time_point at) : fds(list), now(at) {}

    std::vector<pollfd>& fds;
    std::optional<Clock::time_point> due;
    Clock::time_point now;
};

class Source {
public:
    virtual ~Source() = default;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // Asked at the start of every turn.
    virtual void Want(Wants& wants) = 0;
    // Called after the sleep when one of its descriptors got something or its deadline has come: `got`
    // holds its slots in the order Want gave them, revents 0 where nothing came.
    virtual void Ready(std::span<const pollfd> got, Clock::time_point now) = 0;
};

class Loop {
public:
    Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // From the next turn on. A source is on the loop once at most.
    void Add(Source& source);
    // At once: a source removed within a turn (by itself or another) is not called again.
    void Remove(Source& source);
    bool Holds(const Source& source) const;

    // One turn that sleeps no longer than `longest` (not at all when a deadline has passed). The number
    // of sources called, or -1 when the sleep itself failed (none is called then).
    int Turn(std::chrono::nanoseconds longest);
    // The time the last turn woke up at (or the loop was made).
    Clock::time_point Now() const { return now; }
    // How long the last turn was allowed to sleep.
    std::chrono::nanoseconds LastTimeout() const { return timeout; }
    // The turns taken: the process's wake-ups, for a figure or a test.
    uint64_t Turns() const { return turns; }

private:
    struct Entry {
        Source* source = nullptr;  // null once removed within a turn
        std::size_t first = 0;     // its slots in this turn's list
        std::size_t count = 0;
        std::optional<Clock::time_point> due;
    };

    std::vector<Entry> entries;
    std::vector<pollfd> fds;
    bool turning = false;
    Clock::time_point now;
    std::chrono::nanoseconds timeout{0};
    uint64_t turns = 0;
};

// Waits until one descriptor is ready for `events` or the time is up, outside any loop: for a program's
// own short step that has no loop around it (a child's word at start). True when ready (an error or
// hang-up counts as ready: the next read or write tells which).
bool WaitReady(int fd, short events, std::chrono::nanoseconds timeout);

}  // namespace frundak::console::io
