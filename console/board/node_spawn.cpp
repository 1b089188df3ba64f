#include "board/node_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "process/spawn.h"

namespace frundak::console {

namespace {

// Signals the node gets back to their defaults: the board blocks or catches these.
constexpr int kDefaultSignals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT};

pid_t Spawn(const NodeLaunch& launch, int callerFd, int reportFd, std::string* error) {
    ChildPlan plan;
    plan.argv = launch.argv;
    plan.descriptors = {
        {kNullDevice, STDIN_FILENO}, {kNullDevice, STDOUT_FILENO}, {callerFd, launch.socketFd}};
    if (reportFd >= 0) plan.descriptors.emplace_back(reportFd, launch.socketFd + 1);
    plan.defaultSignals.assign(std::begin(kDefaultSignals), std::end(kDefaultSignals));
    // Its own session: the board's terminal, when it has one, is the sysop's, never a node's, and
    // its signals (^C, a hang-up) reach the board, which stops the nodes in order.
    plan.newSession = true;
    int failure = 0;
    const pid_t pid = SpawnChild(launch.program, plan, &failure);
    if (pid < 0) {
        *error = "cannot start the node program " + launch.program + " (" + std::strerror(failure) + ")";
    }
    return pid;
}

}  // namespace

std::vector<std::string> NodeArguments(const std::string& name, const std::vector<std::string>& command,
                                       int node, int socketFd, const std::vector<std::string>& passThrough) {
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.insert(argv.end(), {"--node", std::to_string(node), "--socket", std::to_string(socketFd), "--report",
                             std::to_string(socketFd + 1)});
    argv.insert(argv.end(), passThrough.begin(), passThrough.end());
    return argv;
}

pid_t SpawnNode(const NodeLaunch& launch, int callerFd, int reportFd, std::string* error) {
    // A socket that already sits on a target number (or on a standard one the actions reopen) is
    // moved first: a dup2 onto itself would leave close-on-exec set.
    const auto clear = [&launch](int fd) {
        return fd > STDERR_FILENO && fd != launch.socketFd && fd != launch.socketFd + 1;
    };
    if (clear(callerFd)) return Spawn(launch, callerFd, reportFd, error);
    const int moved = fcntl(callerFd, F_DUPFD_CLOEXEC, launch.socketFd + 1);
    if (moved < 0) {
        *error = std::string("cannot pass the caller's socket to the node (") + std::strerror(errno) + ")";
        return -1;
    }
    const pid_t pid = Spawn(launch, moved, reportFd, error);
    close(moved);
    return pid;
}

}  // namespace frundak::console
