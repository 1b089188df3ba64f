// The sysop's page hook (`--on-page PROGRAM`): a program of the sysop's own, started once per page to
// tell them wherever they are (a desktop notice, a message to a phone). It is started directly, never
// through a shell, and learns of the page only from its environment:
//     FRUNDAK_NODE    the node number
//     FRUNDAK_CALLER  the caller's name
//     FRUNDAK_REASON  the reason, exactly as the caller typed it
//     FRUNDAK_SYSOP_URL  the sysop's page on the node (URL/sysop#node=N), when the board has a web side
// so nothing the caller typed can ever become a command. It runs in its own session with /dev/null as
// its input and output and no other descriptor of the node's (the caller's connection above all), and is
// killed (with anything it started) when its time is up.
//
// The node starts its push to the sysop's browsers the same way (StartChild): another program with the
// same values, whose errors go to the node's own standard error, and which is left to end by itself at
// its own deadline when the node ends first (a message's push goes as the caller hangs up).
//
// The node never waits for it: Start returns at once, and Poll, called from the node's loop (when a
// descriptor Watch gave is readable, or at NextPoll), reaps it or kills it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "io/loop.h"

namespace frundak::console {

inline constexpr std::chrono::milliseconds kPageHookLimit{10'000};

struct PageHookValues {
    int node = 0;
    std::string caller;
    std::string reason;
    std::string sysopUrl = {};  // empty: FRUNDAK_SYSOP_URL is not set
};

// A program started for a page besides the hook.
struct PageChild {
    std::string program;            // a path, never looked up
    std::vector<std::string> argv;  // argv[0] first
    std::string name;               // as the log names it: "The push"
    std::chrono::milliseconds limit;
};

// How one run of the hook ended, with the line for the host log.
struct PageHookEnd {
    int status = 0;         // as waitpid gave it
    bool timedOut = false;  // killed because its time was up
    std::string text;       // "The page hook notify ended with exit code 0"
};

class PageHook {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageHook(std::string program, std::chrono::milliseconds limit = kPageHookLimit);
    ~PageHook();  // a run still going is killed and reaped
    PageHook(const PageHook&) = delete;
    PageHook& operator=(const PageHook&) = delete;

    // Starts one run; false with *error set when the program cannot be started.
    bool Start(const PageHookValues& values, Clock::time_point now, std::string* error);
    bool StartChild(const PageChild& child, const PageHookValues& values, Clock::time_point now,
                    std::string* error);
    // Reaps the runs that have ended and kills those past their time.
    std::vector<PageHookEnd> Poll(Clock::time_point now);

    bool Running() const { return !runs.empty(); }
    // A slot a run: readable when it has ended (its pidfd; none where the system has no pidfds).
    void Watch(io::Wants& wants) const;
    // When Poll is due at the latest: the nearest time limit, or soon after a kill.
    std::optional<Clock::time_point> NextPoll() const;

private:
    struct Run {
        pid_t pid = -1;
        int pidFd = -1;
        Clock::time_point deadline;
        bool killed = false;
        std::string name;  // as the log names it: "The page hook PROGRAM", "The push"
        std::chrono::milliseconds limit{};
        bool outlivesNode = false;  // a child: left running when the hook goes
    };

    bool StartRun(const std::string& program, const std::vector<std::string>& argv,
                  const PageHookValues& values, Run run, Clock::time_point now, std::string* error);

    std::string program;
    std::chrono::milliseconds limit;
    std::vector<Run> runs;
};

// The hook's environment: this process's own, with the page values in place of any inherited.
std::vector<std::string> PageHookEnvironment(char** inherited, const PageHookValues& values);

}  // namespace frundak::console
