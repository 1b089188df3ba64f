// Programs run the way an installed board runs them: a command with its output read to the end, and
// the node started as systemd starts a service (its own environment and current folder, no terminal,
// a listening socket on descriptor 3 with LISTEN_FDS and LISTEN_PID, a notification socket).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace frundak::install {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

struct CommandResult {
    int status = -1;     // the exit code; -1 when it did not end in time or was killed
    std::string output;  // standard output and standard error
};

// Runs the program (a path, or a name looked up on PATH) in the folder with exactly this environment
// (the test's own when it is empty) and waits for it within the patience.
CommandResult RunCommand(const std::vector<std::string>& command, const Environment& environment = {},
                         const std::string& folder = "", std::chrono::milliseconds patience = 60s);

// Whether the program is on the PATH.
bool OnPath(const std::string& name);

// A temporary folder of the test's own, removed at the end, named by its real path (as the package tools
// and the service see it).
struct ScratchFolder {
    e2e::TempFolder folder{"frundak-install"};
    std::string path = std::filesystem::canonical(folder.Path()).string();
};

// A listening TCP socket on 127.0.0.1 and a free port, as a socket unit would hold it.
struct PassedSocket {
    PassedSocket();
    ~PassedSocket();
    int fd = -1;
    int port = 0;
};

// The service manager's notification socket: a datagram socket at a path.
struct NotifySocket {
    explicit NotifySocket(const std::string& path);
    ~NotifySocket();
    // The next datagram within the patience, or nothing.
    std::optional<std::string> Receive(std::chrono::milliseconds patience = 10s);
    std::string path;
    int fd = -1;
};

struct ServiceStart {
    std::vector<std::string> command;
    Environment environment;
    std::string folder;         // the current folder
    int listenFd = -1;          // passed on descriptor 3 when not -1
    std::string standardError;  // the file standard error goes to (standard output goes nowhere)
};

// A node started as a service; stopped with SIGTERM at the end.
class Service {
public:
    explicit Service(const ServiceStart& start);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    pid_t Pid() const { return pid; }
    // The exit code once it ended within the patience.
    std::optional<int> WaitExit(std::chrono::milliseconds patience = 10s);

private:
    pid_t pid = -1;
    bool ended = false;
};

// "DEVICE:INODE" of the file, as systemd sets JOURNAL_STREAM.
std::string StreamIdentity(const std::string& path);

using e2e::ReadFile;

}  // namespace frundak::install
