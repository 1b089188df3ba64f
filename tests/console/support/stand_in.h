// A helper program run as a child of the test, such as a service's stand-in written in Python: its
// standard input a pipe (closed, it ends), its standard output read line by line, each line one thing it
// tells (its port as it starts, then each request it took).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::e2e {

class StandIn {
public:
    // The program and its arguments (argv[0] is the program's path); throws when it cannot be started.
    explicit StandIn(const std::vector<std::string>& argv);
    ~StandIn();  // SIGTERM, and reaped
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // The next line it printed, without its end; nothing when none came within the wait (a wait of
    // nothing still reads what has come) or it ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait);

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string buffered;
};

// The fields of a line such stand-ins print: NAME=VALUE, separated by tabs.
std::map<std::string, std::string> LineFields(std::string_view line);

}  // namespace frundak::e2e
