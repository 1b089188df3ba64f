// frundak-host as a board without a terminal, as systemd runs it: no console of its own, its input
// /dev/null, its output in a file of the data folder. For benchmarks and tests that want the board
// and its nodes alone.
//
//   e2e::NodeFolders folders;
//   e2e::HeadlessBoard board(folders, {"--nodes", "64"});
//   e2e::CallerTerminal caller(board.Port());
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host_process.h"

namespace frundak::e2e {

class HeadlessBoard {
public:
    // `program`: another copy of frundak-host to run ("" for the build's).
    HeadlessBoard(const NodeFolders& folders, const std::vector<std::string>& extra,
                  const std::string& program = "");
    ~HeadlessBoard();  // SIGTERM, and SIGKILL when it will not end
    HeadlessBoard(const HeadlessBoard&) = delete;
    HeadlessBoard& operator=(const HeadlessBoard&) = delete;

    pid_t Pid() const { return pid; }
    // The port from the host log's start line, once the board is up (it has written every line of its
    // start); 0 when the board ended or never said.
    int Port(std::chrono::milliseconds patience = kPatience);
    std::string Output() const;  // what the board wrote on its output
    // SIGTERM and the wait status once it ended within the patience.
    std::optional<int> Stop(std::chrono::milliseconds patience = kPatience);
    // The wait status once it ended by itself within the patience.
    std::optional<int> WaitExit(std::chrono::milliseconds patience = kPatience);

private:
    const NodeFolders& folders;
    std::string outputFile;
    pid_t pid = -1;
    std::optional<int> status;
};

}  // namespace frundak::e2e
