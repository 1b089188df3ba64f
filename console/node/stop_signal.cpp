#include "node/stop_signal.h"

#include <signal.h>

#include <memory>

#include "io/signal_source.h"

namespace frundak::console {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

int stopSignal = 0;
std::unique_ptr<io::SignalSource> source;

// A stop signal that came but the loop has not read yet: blocked, so still pending.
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
    if (source) return;
    source = std::make_unique<io::SignalSource>(std::initializer_list<int>{SIGTERM, SIGHUP, SIGINT},
                                                [](int signal) {
                                                    if (stopSignal == 0) stopSignal = signal;
                                                });
}

io::Source* StopSignals() { return source.get(); }

bool StopRequested() { return StopSignal() != 0; }

bool StopTaken() { return stopSignal != 0; }

int StopSignal() { return stopSignal != 0 ? stopSignal : PendingStopSignal(); }

}  // namespace frundak::console
