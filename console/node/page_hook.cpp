#include "node/page_hook.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "io/child_exit.h"
#include "process/spawn.h"

extern char** environ;

namespace frundak::console {

namespace {

constexpr std::string_view kPageVariables[] = {
    "FRUNDAK_NODE=", "FRUNDAK_CALLER=", "FRUNDAK_REASON=", "FRUNDAK_SYSOP_URL="};
constexpr auto kReapAfterKill = std::chrono::milliseconds(10);

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

std::string EndText(const std::string& hook, int status, bool timedOut, std::chrono::milliseconds limit) {
    const std::string time = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                       : std::to_string(limit.count()) + " ms";
    if (timedOut) return hook + " ran past its " + time + " and was killed";
    if (WIFSIGNALED(status)) return hook + " was killed by " + SignalName(WTERMSIG(status));
    return hook + " ended with exit code " + std::to_string(WEXITSTATUS(status));
}

// The hook's errors go nowhere (they are the sysop's program's own); a child of the node's own writes
// its errors where the node does.
pid_t SpawnHook(const std::string& program, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment, bool ownChild, int* failure) {
    ChildPlan plan;
    plan.argv = argv;
    plan.descriptors = {{kNullDevice, STDIN_FILENO},
                        {kNullDevice, STDOUT_FILENO},
                        {ownChild ? STDERR_FILENO : kNullDevice, STDERR_FILENO}};
    plan.allSignalsDefault = true;
    plan.newSession = true;
    plan.closeOthers = true;      // the caller's connection above all: the node's to close
    plan.searchPath = !ownChild;  // a bare name is found on the PATH; never handed to a shell
    plan.environment = &environment;
    return SpawnChild(program, plan, failure);
}

}  // namespace

std::vector<std::string> PageHookEnvironment(char** inherited, const PageHookValues& values) {
    std::vector<std::string> environment;
    for (char** entry = inherited; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool ours = false;
        for (std::string_view name : kPageVariables) ours = ours || text.starts_with(name);
        if (!ours) environment.emplace_back(text);
    }
    environment.push_back(std::string(kPageVariables[0]) + std::to_string(values.node));
    environment.push_back(std::string(kPageVariables[1]) + values.caller);
    environment.push_back(std::string(kPageVariables[2]) + values.reason);
    if (!values.sysopUrl.empty()) environment.push_back(std::string(kPageVariables[3]) + values.sysopUrl);
    return environment;
}

PageHook::PageHook(std::string hookProgram, std::chrono::milliseconds timeLimit)
    : program(std::move(hookProgram)), limit(timeLimit) {}

PageHook::~PageHook() {
    for (const Run& run : runs) {
        if (!run.outlivesNode) {
            kill(-run.pid, SIGKILL);
            io::WaitChild(run.pid);
        }
        if (run.pidFd >= 0) close(run.pidFd);
    }
}

bool PageHook::Start(const PageHookValues& values, Clock::time_point now, std::string* error) {
    return StartRun(program, {program}, values,
                    Run{-1, -1, {}, false, "The page hook " + program, limit, false}, now, error);
}

bool PageHook::StartChild(const PageChild& child, const PageHookValues& values, Clock::time_point now,
                          std::string* error) {
    return StartRun(child.program, child.argv, values, Run{-1, -1, {}, false, child.name, child.limit, true},
                    now, error);
}

bool PageHook::StartRun(const std::string& path, const std::vector<std::string>& argv,
                        const PageHookValues& values, Run run, Clock::time_point now, std::string* error) {
    int failure = 0;
    run.pid = SpawnHook(path, argv, PageHookEnvironment(environ, values), run.outlivesNode, &failure);
    if (run.pid < 0) {
        std::string what = run.name;
        if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        *error = "cannot start " + what + " (" + std::strerror(failure) + ")";
        return false;
    }
    run.pidFd = OpenPidFd(run.pid);
    run.deadline = now + run.limit;
    runs.push_back(std::move(run));  // without a pidfd, NextPoll still comes
    return true;
}

std::vector<PageHookEnd> PageHook::Poll(Clock::time_point now) {
    std::vector<PageHookEnd> ended;
    std::vector<Run> still;
    for (Run& run : runs) {
        int status = 0;
        pid_t got = io::WaitChild(run.pid, &status, WNOHANG);
        if (got == 0 && !run.killed && now >= run.deadline) {
            // The hook is a session leader: its pid names its process group, so what it started goes too.
            kill(-run.pid, SIGKILL);
            run.killed = true;
            run.deadline = now + kReapAfterKill;
            got = io::WaitChild(run.pid, &status, WNOHANG);
        }
        if (got == 0) {
            still.push_back(run);
            continue;
        }
        if (run.pidFd >= 0) close(run.pidFd);
        ended.push_back(PageHookEnd{status, run.killed, EndText(run.name, status, run.killed, run.limit)});
    }
    runs = std::move(still);
    return ended;
}

void PageHook::Watch(io::Wants& wants) const {
    for (const Run& run : runs) wants.Watch(run.pidFd, POLLIN);
}

std::optional<PageHook::Clock::time_point> PageHook::NextPoll() const {
    std::optional<Clock::time_point> next;
    for (const Run& run : runs) {
        if (!next || run.deadline < *next) next = run.deadline;
    }
    return next;
}

}  // namespace frundak::console
