// Starting one node process for one caller.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace frundak::console {

struct NodeLaunch {
    std::string program;
    std::vector<std::string> argv;  // argv[0] first
    int socketFd = 3;               // where the node finds the caller's socket; its report pipe is one up
};

// The node's command line: NAME <command...> --node K --socket FD --report FD+1 <passThrough...>.
std::vector<std::string> NodeArguments(const std::string& name, const std::vector<std::string>& command,
                                       int node, int socketFd, const std::vector<std::string>& passThrough);

// Starts the node with the caller's socket and the write end of its report pipe (both stay open here;
// the board closes them). Returns the pid, or -1 with *error set.
pid_t SpawnNode(const NodeLaunch& launch, int callerFd, int reportFd, std::string* error);

}  // namespace frundak::console
