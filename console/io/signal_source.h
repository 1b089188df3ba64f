// Signals as a source of the loop, the one way the board, a node and the sysop console take them: the
// signals are blocked on the calling thread from the moment the source is made, so one that comes at
// any moment waits (never handled in the middle of the work, never lost between turns), and are read
// from a signalfd that the loop waits on, so one that came ends the next sleep at once. The handler runs
// in the loop's turn, one call a signal, in the order they came.
//
// Made before any thread the process starts, so that every thread leaves the signals to it; a child
// started through process/spawn.h has none of them blocked.
#pragma once

#include <signal.h>

#include <functional>
#include <initializer_list>

#include "io/loop.h"

namespace frundak::console::io {

class SignalSource : public Source {
public:
    using Handler = std::function<void(int signal)>;

    SignalSource(std::initializer_list<int> signals, Handler handler);
    // The signals that came and were not read yet are taken without a handler, then those the thread
    // did not block before are let in again: a stop signal left pending would end the process there.
    ~SignalSource() override;

    bool Open() const { return fd >= 0; }  // false: no signalfd (the signals stay blocked)
    // Reads what came, without waiting (also outside a turn); the handler runs for each.
    void Take();

    void Want(Wants& wants) override { wants.Watch(fd, POLLIN); }
    void Ready(std::span<const pollfd> got, Clock::time_point now) override;

private:
    sigset_t signals;
    sigset_t previous;
    Handler handler;
    int fd = -1;
};

}  // namespace frundak::console::io
