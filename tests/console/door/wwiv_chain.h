// WWIV 5's STDIO chain, as its Unix exec runs one, standing in for the board: a pty of its own made with
// the system's default terminal settings (cooked and echoing, the control characters copied in BSD
// order), the chain's command line run by `/bin/bash -c`, and the caller's telnet socket pumped to and
// from the pty one byte at a time in non-binary mode. From the caller, an IAC and the two bytes after it
// are dropped, and so is CTRL-C; to the caller, every LF becomes CR LF; nothing is escaped. The pump
// ends when the door ends (the stand-in then exits with the door's status) or when the caller hangs up
// (the pty is closed under the door, and the door waited for).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host_process.h"

namespace frundak::e2e {

class WwivChain {
public:
    // args: the door's after the program's name; callerSocket: the caller's telnet connection, which the
    // stand-in takes (the test closes its own copy).
    WwivChain(const std::vector<std::string>& args, int callerSocket);
    ~WwivChain();  // SIGKILL to the stand-in and its door when they still run
    WwivChain(const WwivChain&) = delete;
    WwivChain& operator=(const WwivChain&) = delete;

    // The door's exit status as the stand-in reports it (128 + a signal), or nothing yet.
    std::optional<int> WaitExit(std::chrono::milliseconds patience = kPatience);

private:
    pid_t pid = -1;
    std::optional<int> code;
};

// The chain's command line: the program and the arguments, each quoted for the shell.
std::string ShellCommand(const std::vector<std::string>& words);

}  // namespace frundak::e2e
