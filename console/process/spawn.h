// Starting a child program: posix_spawn with the descriptors, signals and session a child of the host
// needs. The child always starts with no signal blocked, whatever the parent blocks while it waits.
//
//   ChildPlan plan;
//   plan.argv = {"sz", "-e", path};
//   plan.descriptors = {{kNullDevice, STDIN_FILENO}, {pipeEnd, STDOUT_FILENO}};
//   plan.defaultSignals = {SIGPIPE};
//   const pid_t pid = SpawnChild("/usr/bin/sz", plan, &failure);
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace frundak::console {

inline constexpr int kNullDevice = -1;  // as a descriptor's source: /dev/null

struct ChildPlan {
    std::vector<std::string> argv;  // argv[0] first
    // {from, to}: the child has `from` as `to` (kNullDevice: /dev/null, read-only for standard input).
    // A `from` equal to its `to` keeps close-on-exec: move such a descriptor first.
    std::vector<std::pair<int, int>> descriptors;
    std::vector<int> defaultSignals;  // set back to their default actions
    bool allSignalsDefault = false;   // every signal back to its default action
    bool newSession = false;          // a session of its own: no controlling terminal, its own signals
    bool searchPath = false;          // a bare name is looked up on the PATH (never through a shell)
    // Every descriptor past the ones named closed in the child, close-on-exec or not (the caller's
    // connection a node holds is not): for a program of the sysop's, which gets nothing of the node's.
    bool closeOthers = false;
    const std::vector<std::string>* environment = nullptr;  // "NAME=value" entries; null: this process's
};

// Starts the program; its pid, or -1 with the error number in *failure.
pid_t SpawnChild(const std::string& program, const ChildPlan& plan, int* failure);

// A descriptor of the child that is readable once it has ended (a pidfd, Linux 5.3), close-on-exec; -1
// where the kernel has none: the caller then asks waitpid at its deadlines instead.
int OpenPidFd(pid_t pid);

}  // namespace frundak::console
