// The board with many callers in chat at once: frundak-host as a board without a terminal, the real
// plug-in in every node, each caller on a loopback telnet line. Every caller pages (a page of length 0
// starts the chat at once, so no sysop is needed) and then:
//   - nobody types for a while: the CPU of the board and all its nodes (target: under 2 % of a core)
//   - everybody types 5 keys a second: the CPU of the board and all its nodes meanwhile
//   - the memory of each node of its own (USS, target: at most 1.5 MB) and the board's RSS (target:
//     at most 4 MB)
//   - every caller types 5 keys a second: each caller's keystroke-to-echo p99 (target: under 1 ms) and
//     whether any key went without its echo
//   - the CPU of the board and all its nodes while every caller types
// Run: board_chat_figures [callers (64)] [typing seconds (10)] [idle seconds (10)]; the thousand-caller
// run is the target board_thousand_chats (board_chat_figures 1000 10 10).
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "headless_board.h"
#include "host_process.h"
#include "proc_figures.h"
#include "telnet_client.h"

namespace {

using namespace frundak::e2e;
using Clock = std::chrono::steady_clock;

constexpr auto kKeyGap = 200ms;  // 5 keys a second
constexpr auto kEchoPatience = kKeyGap;
// Letters that no control sequence of the node ends with, so the first one that comes back is the echo.
constexpr char kLetters[] = "abcdegijkopqrtvwxyz";
constexpr int kWordLength = 6;   // a blank after five letters
constexpr int kLineLength = 60;  // an Enter now and then, so no line wraps

struct Typist {
    std::unique_ptr<CallerTerminal> line;
    Clock::time_point nextKey;
    int typed = 0;
    char awaited = 0;  // the timed key whose echo has not come yet
    std::size_t from = 0;
    Clock::time_point sent;
    std::vector<double> echoes;  // microseconds
    int lost = 0;
};

[[noreturn]] void Fail(const std::string& what, const CallerTerminal* caller, const NodeFolders& folders) {
    std::fprintf(stderr, "board_chat_figures: %s\n", what.c_str());
    if (caller != nullptr) std::fprintf(stderr, "%s\n", caller->Screen().Text().c_str());
    std::fprintf(stderr, "%s", folders.Log().c_str());
    std::exit(1);
}

// What a caller waits for and then types on the way into the chat; an empty reply ends the way.
struct Step {
    const char* awaited;
    const char* reply;  // "#" stands for the caller's own name
};
constexpr Step kIntoChat[] = {
    {"What is your name?", "#"},
    {"Your choice:", "p"},
    {"Why do you page?", "a benchmark of many chats\r"},
    {"Hi from the sysop", ""},
};

// Every step for all callers before the next step, so the nodes start and log in side by side.
void IntoChat(std::vector<Typist>& typists, const NodeFolders& folders) {
    for (const Step& step : kIntoChat) {
        for (std::size_t i = 0; i < typists.size(); ++i) {
            CallerTerminal& line = *typists[i].line;
            if (!line.WaitFor(step.awaited)) Fail(std::string("no \"") + step.awaited + "\"", &line, folders);
            const std::string reply = step.reply;
            line.Type(reply == "#" ? "Typist" + std::to_string(i) + "\r" : reply);
        }
    }
}

std::vector<pid_t> Processes(pid_t board) {
    std::vector<pid_t> all = ChildrenOf(board);
    all.push_back(board);
    return all;
}

long TicksOf(const std::vector<pid_t>& processes) {
    long ticks = 0;
    for (pid_t pid : processes) ticks += CpuTicks(pid);
    return ticks;
}

// Reads whatever the callers get for a while; nothing should come while nobody types.
std::size_t Listen(std::vector<Typist>& typists, std::chrono::seconds length) {
    std::size_t before = 0;
    for (const Typist& typist : typists) before += typist.line->Received().size();
    const auto end = Clock::now() + length;
    std::vector<pollfd> fds;
    while (Clock::now() < end) {
        fds.clear();
        for (const Typist& typist : typists) fds.push_back({typist.line->Descriptor(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents != 0) typists[i].line->Drain(0ms);
        }
    }
    std::size_t after = 0;
    for (const Typist& typist : typists) after += typist.line->Received().size();
    return after - before;
}

void TypeKey(Typist& typist, Clock::time_point now) {
    CallerTerminal& line = *typist.line;
    const int position = typist.typed++;
    typist.nextKey += kKeyGap;
    if (position % kLineLength == kLineLength - 1) return line.Type("\r");
    if (position % kWordLength == kWordLength - 1) return line.Type(" ");
    line.Drain(0ms);
    typist.awaited = kLetters[static_cast<std::size_t>(position) % (sizeof kLetters - 1)];
    typist.from = line.Received().size();
    typist.sent = now;
    line.Type(std::string(1, typist.awaited));
}

void LookForEcho(Typist& typist, Clock::time_point now) {
    if (typist.awaited == 0) return;
    if (typist.line->Received().find(typist.awaited, typist.from) != std::string::npos) {
        typist.echoes.push_back(std::chrono::duration<double, std::micro>(now - typist.sent).count());
        typist.awaited = 0;
    } else if (now - typist.sent > kEchoPatience) {
        ++typist.lost;
        typist.awaited = 0;
    }
}

void TypeTogether(std::vector<Typist>& typists, std::chrono::seconds length) {
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < typists.size(); ++i) {
        typists[i].nextKey = start + kKeyGap * static_cast<int>(i) / static_cast<int>(typists.size());
    }
    const Clock::time_point end = start + length;
    std::vector<pollfd> fds;
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = end;
        for (Typist& typist : typists) {
            LookForEcho(typist, now);
            if (now >= typist.nextKey && now < end) TypeKey(typist, now);
            next = std::min(next, typist.nextKey);
        }
        const bool waiting =
            std::any_of(typists.begin(), typists.end(), [](const Typist& t) { return t.awaited; });
        if (now >= end && !waiting) return;
        fds.clear();
        for (const Typist& typist : typists) fds.push_back({typist.line->Descriptor(), POLLIN, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long>(wait.count(), 0, 50)));
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents != 0) typists[i].line->Drain(0ms);
        }
    }
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * double(values.size())))];
}

}  // namespace

// Two descriptors a caller here (its line, and the node's end while it starts): a thousand callers
// need more than the usual soft limit of 1024.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    const int callers = argc > 1 ? std::atoi(argv[1]) : 64;
    const std::chrono::seconds typing(argc > 2 ? std::atoi(argv[2]) : 10);
    const std::chrono::seconds idle(argc > 3 ? std::atoi(argv[3]) : 10);
    NodeFolders folders;
    folders.SetIni("pagelen", "0");
    folders.SetIni("delay", "150000");
    HeadlessBoard board(folders, {"--nodes", std::to_string(callers), "--spin-ns", "100"});  // real pacing
    const int port = board.Port();
    if (port <= 0) Fail("the board did not start: " + board.Output(), nullptr, folders);

    std::vector<Typist> typists(static_cast<std::size_t>(callers));
    for (Typist& typist : typists) typist.line = std::make_unique<CallerTerminal>(port);
    IntoChat(typists, folders);
    Listen(typists, 1s);  // the chat screens settle

    const std::vector<pid_t> processes = Processes(board.Pid());
    const long ticksBefore = TicksOf(processes);
    const long boardTicksBefore = CpuTicks(board.Pid());
    const Clock::time_point idleStart = Clock::now();
    const std::size_t idleBytes = Listen(typists, idle);
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
    const double tickShare = 100.0 / double(sysconf(_SC_CLK_TCK)) / idleSeconds;  // % of a core a tick
    const double idleCpu = tickShare * double(TicksOf(processes) - ticksBefore);
    const double boardIdleCpu = tickShare * double(CpuTicks(board.Pid()) - boardTicksBefore);

    std::vector<double> unique;
    for (pid_t node : ChildrenOf(board.Pid())) unique.push_back(double(UniqueKb(node)));
    const long boardRss = ResidentKb(board.Pid());
    const long boardUnique = UniqueKb(board.Pid());

    const long typingTicksBefore = TicksOf(processes);
    const Clock::time_point typingStart = Clock::now();
    TypeTogether(typists, typing);
    const double typingSeconds = std::chrono::duration<double>(Clock::now() - typingStart).count();
    const double typingCpu =
        100.0 / double(sysconf(_SC_CLK_TCK)) / typingSeconds * double(TicksOf(processes) - typingTicksBefore);
    std::vector<double> everyEcho;
    std::vector<double> perCallerP99;
    int lost = 0;
    int timed = 0;
    for (const Typist& typist : typists) {
        everyEcho.insert(everyEcho.end(), typist.echoes.begin(), typist.echoes.end());
        perCallerP99.push_back(Percentile(typist.echoes, 0.99));
        lost += typist.lost;
        timed += static_cast<int>(typist.echoes.size()) + typist.lost;
    }

    std::printf("%d callers in chat on %d nodes (%zu processes with the board)\n", callers, callers,
                processes.size());
    std::printf(
        "idle over %.0f s: %.2f%% of a core for the board and its nodes (target < 2%%), %.2f%% the board\n"
        "  alone; %zu bytes sent to the callers meanwhile\n",
        idleSeconds, idleCpu, boardIdleCpu, idleBytes);
    std::printf(
        "memory of each node of its own (USS): min %.0f kB, median %.0f kB, max %.0f kB (target <= 1536 "
        "kB)\n",
        Percentile(unique, 0), Percentile(unique, 0.5), Percentile(unique, 1));
    double allNodes = 0;
    for (double kb : unique) allNodes += kb;
    std::printf("every node's own memory together: %.0f MB\n", allNodes / 1024);
    std::printf("the board's RSS: %ld kB (target <= 4096 kB), of its own (USS) %ld kB\n", boardRss,
                boardUnique);
    std::printf("typing 5 keys a second each for %lld s: %d timed keys, %d without an echo\n",
                static_cast<long long>(typing.count()), timed, lost);
    std::printf("CPU while typing: %.1f%% of a core for the board and its nodes\n", typingCpu);
    std::printf("keystroke to echo, all callers: p50 %.0f us, p99 %.0f us (target p99 < 1000 us)\n",
                Percentile(everyEcho, 0.5), Percentile(everyEcho, 0.99));
    std::printf("each caller's own p99: best %.0f us, median %.0f us, worst %.0f us\n",
                Percentile(perCallerP99, 0), Percentile(perCallerP99, 0.5), Percentile(perCallerP99, 1));
    return lost == 0 ? 0 : 1;
}
