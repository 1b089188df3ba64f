// The system's limits a board of N nodes runs into: the board holds a descriptor for every node (its
// report pipe) and for every caller in line or being let go, and the user runs a process for every
// node (and one more for what a node starts: the transfer program, the page hook).
#pragma once

#include <string>
#include <vector>

namespace frundak::console {

// The descriptors and processes a board of that many nodes needs, beside the callers it holds at once.
struct BoardNeeds {
    unsigned long descriptors = 0;
    unsigned long processes = 0;
};
BoardNeeds NeedsOf(int nodes, int heldCallers);

// Raises the soft limits (RLIMIT_NOFILE, RLIMIT_NPROC) to what the board needs where the hard limit
// allows; each change is told in *raised. An empty text when the board fits, else why it cannot run
// (naming the limit, what it allows and what the board needs).
std::string FitBoardLimits(int nodes, int heldCallers, std::vector<std::string>* raised);

}  // namespace frundak::console
