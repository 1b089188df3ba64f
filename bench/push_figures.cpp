// A page's push to the sysops' browsers, on the real board: frundak-host without a terminal, with its
// web side and a push contact, telnet callers on loopback, and the push service stand-in of the tests
// (tests/console/push/push_service.py), which checks each request's token and decrypts its message.
//   - from the caller's Enter after the reason to the push request at the stand-in, one subscription,
//     one call a page (target: within a second): median and p99
//   - one page to 50 subscriptions at once: the first and the last request at the stand-in, and every
//     push delivered (the log's lines)
//   - meanwhile the CPU and memory of the board, the node and the push child (sampled until it ends)
// Run: push_figures [pages (40)] [subscriptions (50)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "headless_board.h"
#include "host_process.h"
#include "proc_figures.h"
#include "push/subscriptions.h"
#include "push_service.h"
#include "telnet_client.h"

namespace {

using namespace frundak::e2e;
using frundak::console::push::Subscription;
using frundak::console::push::SubscriptionStore;
using frundak::console::push::testing::PushServiceStandIn;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what, const NodeFolders& folders) {
    std::fprintf(stderr, "push_figures: %s\n%s", what.c_str(), folders.Log().c_str());
    std::exit(1);
}

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The stand-in's clock is CLOCK_MONOTONIC, as steady_clock's.
Clock::time_point Arrived(const frundak::console::push::testing::Fields& request) {
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(request.at("arrived"))));
}

double Percentile(std::vector<double> values, double part) {
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, static_cast<std::size_t>(part * (values.size() - 1) + 0.5));
    return values[at];
}

void Subscribe(const NodeFolders& folders, const PushServiceStandIn& service, int count) {
    SubscriptionStore store(folders.data);
    for (const Subscription& old : store.All()) store.Drop(old.id);
    for (int i = 0; i < count; ++i) {
        store.Add(Subscription{0, "sysop" + std::to_string(i % 3),
                               service.Endpoint("ok-" + std::to_string(i)), service.P256dh(), service.Auth(),
                               "Phone " + std::to_string(i)});
    }
}

// A caller at the menu, then the reason typed: the moment Enter went.
Clock::time_point Page(CallerTerminal& caller, const std::string& name, const NodeFolders& folders) {
    if (!caller.WaitFor("What is your name?")) Fail("no name prompt", folders);
    caller.Type(name + "\r");
    if (!caller.WaitFor("Your choice:")) Fail("no menu", folders);
    caller.Type("p");
    if (!caller.WaitFor("Why do you page?")) Fail("no reason prompt", folders);
    caller.Type("a benchmark of the push");
    caller.Drain(20ms);
    const Clock::time_point enter = Clock::now();
    caller.Type("\r");
    return enter;
}

// The time a process has run on a CPU so far, in nanoseconds (schedstat: finer than clock ticks, for a
// child that lives a few milliseconds); 0 once it is gone.
long long CpuNs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    return stat >> ns ? ns : 0;
}

bool Running(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

struct Usage {
    long long cpuNs = 0;
    long peakRssKb = 0;
    long peakUssKb = 0;
};

void Sample(pid_t pid, Usage& usage) {
    usage.cpuNs = std::max(usage.cpuNs, CpuNs(pid));
    usage.peakRssKb = std::max(usage.peakRssKb, ResidentKb(pid));
    usage.peakUssKb = std::max(usage.peakUssKb, UniqueKb(pid));
}

double NsMs(long long ns) { return static_cast<double>(ns) / 1e6; }

// The node of the newest call, as the board logged it: "Node K: call from ADDRESS (pid N)".
pid_t NewestNode(const NodeFolders& folders) {
    const std::string log = folders.Log();
    const std::size_t at = log.rfind("(pid ");
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 5);
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 40;
    const int subscriptions = argc > 2 ? std::atoi(argv[2]) : 50;
    NodeFolders folders;
    folders.SetIni("pagelen", "1");  // a page rings one play of the tune and ends unanswered
    PushServiceStandIn service;
    HeadlessBoard board(
        folders, {"--nodes", "2", "--web", "127.0.0.1:0", "--push-contact", "mailto:sysop@bbs.example.org"});
    const int port = board.Port();
    if (port == 0) Fail("the board did not start", folders);

    // Enter to the request, one subscription.
    Subscribe(folders, service, 1);
    std::vector<double> latencies;
    for (int i = 0; i < pages; ++i) {
        CallerTerminal caller(port);
        const Clock::time_point enter = Page(caller, "Caller" + std::to_string(i), folders);
        const auto request = service.NextRequest(10s);
        if (!request) Fail("no push for page " + std::to_string(i), folders);
        if (request->at("check") != "ok")
            Fail("a request the stand-in refused: " + request->at("check"), folders);
        latencies.push_back(Ms(Arrived(*request) - enter));
        caller.HangUp();
    }
    std::printf(
        "Enter to the push at the push service, %d pages: median %.1f ms, p99 %.1f ms, most %.1f ms\n", pages,
        Percentile(latencies, 0.5), Percentile(latencies, 0.99),
        *std::max_element(latencies.begin(), latencies.end()));

    // One page to many subscriptions.
    Subscribe(folders, service, subscriptions);
    const std::size_t deliveredBefore = Occurrences(folders.Log(), ": delivered (201)");
    CallerTerminal caller(port);
    if (!caller.WaitFor("What is your name?")) Fail("no name prompt", folders);
    const pid_t node = NewestNode(folders);
    Usage nodeUsage;
    Usage boardUsage;
    Usage pushUsage;
    Sample(node, nodeUsage);
    Sample(board.Pid(), boardUsage);
    const long long nodeBefore = nodeUsage.cpuNs;
    const long long boardBefore = boardUsage.cpuNs;
    const Clock::time_point enter = Page(caller, "Many", folders);
    // The push child, sampled until it ends, while the requests come.
    std::optional<pid_t> child;
    std::vector<Clock::time_point> arrivals;
    Clock::time_point delivered{};
    const Clock::time_point give = Clock::now() + 30s;
    while (Clock::now() < give) {
        if (!child) {
            for (const pid_t pid : ChildrenOf(node)) child = pid;
        }
        if (child) Sample(*child, pushUsage);
        Sample(node, nodeUsage);
        Sample(board.Pid(), boardUsage);
        while (arrivals.size() < static_cast<std::size_t>(subscriptions)) {
            const auto request = service.NextRequest(1ms);
            if (!request) break;
            if (request->at("check") != "ok")
                Fail("a request the stand-in refused: " + request->at("check"), folders);
            arrivals.push_back(Arrived(*request));
        }
        if (delivered == Clock::time_point{} &&
            Occurrences(folders.Log(), ": delivered (201)") - deliveredBefore >=
                static_cast<std::size_t>(subscriptions))
            delivered = Clock::now();
        if (delivered != Clock::time_point{} && child && !Running(*child)) break;
        std::this_thread::sleep_for(1ms);
    }
    if (arrivals.size() < static_cast<std::size_t>(subscriptions) || delivered == Clock::time_point{})
        Fail("not every push came: " + std::to_string(arrivals.size()), folders);
    std::sort(arrivals.begin(), arrivals.end());
    std::printf(
        "One page to %d subscriptions: the first request %.1f ms after Enter, the last %.1f ms, every "
        "one delivered (logged) by %.1f ms\n",
        subscriptions, Ms(arrivals.front() - enter), Ms(arrivals.back() - enter), Ms(delivered - enter));
    std::printf("  the push child: CPU %.1f ms, peak RSS %ld KiB, peak USS %ld KiB\n", NsMs(pushUsage.cpuNs),
                pushUsage.peakRssKb, pushUsage.peakUssKb);
    std::printf("  the node meanwhile: CPU %.1f ms, peak RSS %ld KiB, peak USS %ld KiB\n",
                NsMs(nodeUsage.cpuNs - nodeBefore), nodeUsage.peakRssKb, nodeUsage.peakUssKb);
    std::printf("  the board meanwhile: CPU %.1f ms, peak RSS %ld KiB\n",
                NsMs(boardUsage.cpuNs - boardBefore), boardUsage.peakRssKb);
    return 0;
}
