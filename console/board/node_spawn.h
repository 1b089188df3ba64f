// Starting one node process for one caller.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace frundak::console {

struct NodeLaunch {
    std::string program;
    std::vector<std::string> argv;  // argv[0] first
    int socketFd = 3;               // where the node finds the caller's socket
};

// The node's command line: NAME <command...> --node K --socket FD <passThrough...>.
std::vector<std::string> NodeArguments(const std::string& name, const std::vector<std::string>& command,
                                       int node, int socketFd, const std::vector<std::string>& passThrough);

// Starts the node with the caller's socket (which stays open here; the board closes it). Returns the
// pid, or -1 with *error set.
pid_t SpawnNode(const NodeLaunch& launch, int callerFd, std::string* error);

}  // namespace frundak::console
