#include "board/board_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frundak::console {

namespace {

// Descriptors of the board's own: standard ones, the listener, the signalfd, the lock, the log, the
// console's pipes, and room for a library's.
constexpr unsigned long kOwnDescriptors = 64;
constexpr unsigned long kOwnProcesses = 16;  // the board, its console, and room for the user's own

struct Limit {
    int resource;
    const char* name;
    const char* what;
};

std::string Fit(const Limit& limit, unsigned long needed, std::vector<std::string>* raised) {
    rlimit now{};
    if (getrlimit(limit.resource, &now) != 0) return {};
    if (now.rlim_cur == RLIM_INFINITY || now.rlim_cur >= needed) return {};
    const std::string need = std::to_string(needed);
    if (now.rlim_max != RLIM_INFINITY && now.rlim_max < needed) {
        return std::string("the system allows ") + std::to_string(now.rlim_max) + " " + limit.what + " (" +
               limit.name + " hard limit) and the board needs " + need +
               "; raise the limit (ulimit, LimitNOFILE= or LimitNPROC= of the service) or give fewer --nodes";
    }
    const rlim_t was = now.rlim_cur;
    now.rlim_cur = now.rlim_max == RLIM_INFINITY ? needed : now.rlim_max;
    if (setrlimit(limit.resource, &now) != 0) {
        return std::string("cannot raise ") + limit.name + " from " + std::to_string(was) + " to " +
               std::to_string(now.rlim_cur) + " (" + std::strerror(errno) + ")";
    }
    raised->push_back(std::string("Raised the soft limit of ") + limit.what + " (" + limit.name + ") from " +
                      std::to_string(was) + " to " + std::to_string(now.rlim_cur));
    return {};
}

}  // namespace

BoardNeeds NeedsOf(int nodes, int heldCallers) {
    const auto count = static_cast<unsigned long>(nodes < 0 ? 0 : nodes);
    const auto held = static_cast<unsigned long>(heldCallers < 0 ? 0 : heldCallers);
    return BoardNeeds{count + held + kOwnDescriptors, 2 * count + kOwnProcesses};
}

std::string FitBoardLimits(int nodes, int heldCallers, std::vector<std::string>* raised) {
    const BoardNeeds needs = NeedsOf(nodes, heldCallers);
    if (std::string error = Fit({RLIMIT_NOFILE, "RLIMIT_NOFILE", "open files"}, needs.descriptors, raised);
        !error.empty()) {
        return error;
    }
    // Root's processes are not counted against the limit.
    if (geteuid() == 0) return {};
    return Fit({RLIMIT_NPROC, "RLIMIT_NPROC", "processes"}, needs.processes, raised);
}

}  // namespace frundak::console
