#include "board/node_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace frundak::console {

namespace {

// Signals the node gets back to their defaults: the board blocks or catches these.
constexpr int kDefaultSignals[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGQUIT};

pid_t Spawn(const NodeLaunch& launch, int callerFd, int reportFd, std::string* error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, callerFd, launch.socketFd);  // dup2 clears close-on-exec
    if (reportFd >= 0) posix_spawn_file_actions_adddup2(&actions, reportFd, launch.socketFd + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int signal : kDefaultSignals) sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Its own session: the board's terminal, when it has one, is the sysop's, never a node's, and
    // its signals (^C, a hang-up) reach the board, which stops the nodes in order.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> argv;
    for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        *error = "cannot start the node program " + launch.program + " (" + std::strerror(result) + ")";
        return -1;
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
