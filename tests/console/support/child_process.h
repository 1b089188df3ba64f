// Pieces of a test that run in a child process: what must not touch the test's own process (a user
// dropped to, a resource limit, a signal to the whole process), and programs run to their end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace frundak::e2e {

// Runs the piece in a child and gives back the text it returned, through a pipe; empty when the child
// ended before it could say anything.
std::string TextFromChild(const std::function<std::string()>& piece);

// Runs the piece in a child and gives its exit code: what the piece returned, or 128 and the signal
// that ended it.
int ExitOfChild(const std::function<int()>& piece);

// A wait status as an exit code: the program's, or 128 and the signal that ended it.
int ExitCode(int status);

// The child's wait status once it has ended within the patience (and is reaped), else nothing. Its end
// is seen at once (a pidfd of it is waited on), not at the next look.
std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds patience);

// A program (no shell) run to its end with its standard input from /dev/null: its exit code (as
// ExitOfChild) and what it wrote on both outputs.
struct ProgramResult {
    int status = -1;
    std::string output;
};
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace frundak::e2e
