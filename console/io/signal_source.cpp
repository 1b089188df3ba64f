#include "io/signal_source.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <utility>

namespace frundak::console::io {

SignalSource::SignalSource(std::initializer_list<int> list, Handler handlerValue)
    : handler(std::move(handlerValue)) {
    sigemptyset(&signals);
    for (const int signal : list) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, &previous);
    fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

SignalSource::~SignalSource() {
    if (fd >= 0) close(fd);
    for (const timespec none{}; sigtimedwait(&signals, nullptr, &none) > 0;) {
    }
    sigset_t mine;
    sigemptyset(&mine);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&signals, signal) == 1 && sigismember(&previous, signal) == 0)
            sigaddset(&mine, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &mine, nullptr);
}

void SignalSource::Take() {
    signalfd_siginfo info{};
    while (fd >= 0 && read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (handler) handler(static_cast<int>(info.ssi_signo));
    }
}

void SignalSource::Ready(std::span<const pollfd> /*got*/, Clock::time_point /*now*/) { Take(); }

}  // namespace frundak::console::io
