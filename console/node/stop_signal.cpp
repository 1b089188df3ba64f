#include "node/stop_signal.h"

#include <signal.h>

#include "io/poll_loop.h"

namespace frundak::console {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t stopSignal = 0;

void OnStop(int signal) { stopSignal = signal; }

// A stop signal that came while the node was not asleep: blocked, so not handled yet.
int PendingStopSignal() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (const int signal : kStopSignals) {
        if (sigismember(&pending, signal) == 1) return signal;
    }
    return 0;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = &OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
    io::TakeSignalsOnlyInWaits({SIGTERM, SIGHUP, SIGINT});
}

bool StopRequested() { return StopSignal() != 0; }

int StopSignal() { return stopSignal != 0 ? static_cast<int>(stopSignal) : PendingStopSignal(); }

}  // namespace frundak::console
