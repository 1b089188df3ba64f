#include "process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace frundak::console {
namespace {

constexpr char kNullPath[] = "/dev/null";

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t SpawnChild(const std::string& program, const ChildPlan& plan, int* failure) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [from, to] : plan.descriptors) {
        if (from == kNullDevice) {
            posix_spawn_file_actions_addopen(&actions, to, kNullPath,
                                             to == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, from, to);  // dup2 clears close-on-exec
        }
    }

    if (plan.closeOthers) {
        int highest = STDERR_FILENO;
        for (const auto& descriptor : plan.descriptors) highest = std::max(highest, descriptor.second);
        posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    if (plan.allSignalsDefault) sigfillset(&signals);
    for (int signal : plan.defaultSignals) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (plan.newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv = Pointers(plan.argv);
    std::vector<char*> envp;
    if (plan.environment != nullptr) envp = Pointers(*plan.environment);
    char** environment = plan.environment != nullptr ? envp.data() : environ;
    pid_t pid = -1;
    const int result =
        plan.searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environment)
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *failure = result;
        return -1;
    }
    return pid;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace frundak::console
