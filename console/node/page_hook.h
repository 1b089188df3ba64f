// The sysop's page hook (`--on-page PROGRAM`): a program of the sysop's own, started once per page to
// tell them wherever they are (a desktop notice, a message to a phone). It is started directly, never
// through a shell, and learns of the page only from its environment:
//     FRUNDAK_NODE    the node number
//     FRUNDAK_CALLER  the caller's name
//     FRUNDAK_REASON  the reason, exactly as the caller typed it
// so nothing the caller typed can ever become a command. It runs in its own session with /dev/null as
// its input and output, and is killed (with anything it started) when its time is up.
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
    };

    std::string program;
    std::chrono::milliseconds limit;
    std::vector<Run> runs;
};

// The hook's environment: this process's own, with the three page values in place of any inherited.
std::vector<std::string> PageHookEnvironment(char** inherited, const PageHookValues& values);

}  // namespace frundak::console
