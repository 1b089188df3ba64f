// A chat that keeps up: the caller and the sysop both type 20 keys a second in letter style 2, where
// every character fades in over three paced steps at the default delay, and the node has more to draw
// than its pacing allows. Measured: for each side, the time from a key typed to its character on that
// side's own screen (target: p99 at most 50 ms, one pacing step and a little), and whether any key was lost.
//
// Now and then a key is a probe, a character that neither side types otherwise and that no screen
// shows by itself: the caller's probes are brackets, the sysop's other signs, each in turn, so a probe
// is known again for as long as its set takes to come round (4 s). Every other key is a letter.
// Run: chat_backlog_bench [seconds (30)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host_process.h"
#include "telnet_client.h"

namespace {

using namespace frundak::e2e;
using Clock = std::chrono::steady_clock;

constexpr auto kKeyGap = 50ms;   // 20 keys a second on each side
constexpr int kProbeEvery = 10;  // two probes a second
constexpr int kLineLength = 60;  // an Enter now and then
constexpr std::string_view kCallerProbes = "()<>[]{}";
constexpr std::string_view kSysopProbes = "#$%&*+=@";
constexpr char kCallerName[] = "Track";

void Require(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "chat_backlog_bench: " << what << " did not happen\n";
        std::exit(1);
    }
}

struct Probe {
    char key;
    std::size_t offset;  // what that side's screen had been sent when the key was typed
    Clock::time_point typed;
};

// One side's typing and the probes it waits to see on its own screen.
class Typist {
public:
    explicit Typist(std::string_view probeSet) : probes(probeSet) {}

    // The next key to type: a letter, an Enter or a probe.
    char NextKey(std::size_t offset) {
        ++count;
        if (count % kLineLength == 0) return '\r';
        if (count % kProbeEvery != 0) return static_cast<char>('a' + count % 26);
        const char key = probes[nextProbe++ % probes.size()];
        waiting.push_back({key, offset, Clock::now()});
        return key;
    }

    // Takes every waiting probe whose character has reached the screen since it was typed.
    void See(const std::string& received) {
        while (!waiting.empty()) {
            const Probe& probe = waiting.front();
            if (received.find(probe.key, probe.offset) == std::string::npos) return;
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - probe.typed).count());
            waiting.pop_front();
        }
    }

    int Typed() const { return count; }
    std::size_t Missing() const { return waiting.size(); }
    double Percentile(double share) {
        if (latencies.empty()) return 0;
        std::sort(latencies.begin(), latencies.end());
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(share * double(latencies.size())))];
    }
    std::size_t Probes() const { return latencies.size() + waiting.size(); }

private:
    std::string_view probes;
    std::size_t nextProbe = 0;
    int count = 0;
    std::deque<Probe> waiting;
    std::vector<double> latencies;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    NodeFolders folders;
    folders.SetIni("delay", "150000");
    folders.SetIni("default", "2");
    SysopConsole sysop(folders.HostArgs({"--spin-ns", "100"}));  // the default pacing
    const int port = sysop.ListenPort();
    Require(port > 0, "the node's start");
    CallerTerminal caller(port);
    Require(caller.WaitFor("What is your name?"), "the name prompt");
    caller.Type(std::string(kCallerName) + "\r");
    Require(caller.WaitFor("Your choice:"), "the menu");
    sysop.AltKey('c');
    Require(caller.WaitFor("Hi from the sysop"), "the chat");
    caller.Drain();
    sysop.Drain();

    Typist callerSide(kCallerProbes);
    Typist sysopSide(kSysopProbes);
    const auto start = Clock::now();
    auto nextKey = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        caller.Drain(0ms);
        sysop.Drain(0ms);
        callerSide.See(caller.Received());
        sysopSide.See(sysop.Output());
        if (Clock::now() < nextKey) {
            caller.Drain(1ms);
            continue;
        }
        caller.Type(std::string(1, callerSide.NextKey(caller.Received().size())));
        sysop.Type(std::string(1, sysopSide.NextKey(sysop.Output().size())));
        nextKey += kKeyGap;
    }
    // The backlog, if any, drawn to its end.
    const auto typingEnded = Clock::now();
    while ((callerSide.Missing() > 0 || sysopSide.Missing() > 0) && Clock::now() - typingEnded < 60s) {
        caller.Drain(5ms);
        sysop.Drain(0ms);
        callerSide.See(caller.Received());
        sysopSide.See(sysop.Output());
    }
    const double drainedSeconds = std::chrono::duration<double>(Clock::now() - typingEnded).count();

    sysop.Type("\x1b");
    Require(caller.WaitFor("Your choice:"), "the end of the chat");
    caller.Type("g");
    Require(caller.WaitClosed(), "the goodbye");
    Require(sysop.WaitFor("Waiting for a caller"), "the node's return");
    // The call's line in the log counts the caller's keys: the name, its Enter, the chat's keys and G.
    const std::string counted =
        std::to_string(int(sizeof kCallerName - 1) + 1 + callerSide.Typed() + 1) + " keys typed";
    const bool callerKeysKept = folders.Log().find(counted) != std::string::npos;
    const bool nothingLost = callerKeysKept && callerSide.Missing() == 0 && sysopSide.Missing() == 0;

    std::printf("style 2, both sides at 20 keys a second for %d s (%d keys each):\n", seconds,
                callerSide.Typed());
    std::printf("  caller's key to its character: p50 %.0f ms, p99 %.0f ms, max %.0f ms (%zu probes)\n",
                callerSide.Percentile(0.5), callerSide.Percentile(0.99), callerSide.Percentile(1.0),
                callerSide.Probes());
    std::printf("  sysop's key to its character:  p50 %.0f ms, p99 %.0f ms, max %.0f ms (%zu probes)\n",
                sysopSide.Percentile(0.5), sysopSide.Percentile(0.99), sysopSide.Percentile(1.0),
                sysopSide.Probes());
    std::printf("  backlog cleared %.2f s after the typing stopped; %s (target p99 <= 50 ms, nothing lost)\n",
                drainedSeconds, nothingLost ? "nothing lost" : "KEYS LOST");
    sysop.Type("q");
    sysop.WaitExit();
    return nothingLost ? 0 : 1;
}
