#include "process/parent_process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

#include "process/spawn.h"

namespace frundak::console {
namespace {

// More shells than this between a door and its board is no start a board makes.
constexpr int kMostShells = 8;

constexpr std::array<std::string_view, 15> kShells = {"sh",    "bash",    "dash",  "ash",  "ksh",
                                                      "ksh93", "mksh",    "pdksh", "zsh",  "yash",
                                                      "posh",  "busybox", "csh",   "tcsh", "fish"};

std::string ProcFile(pid_t pid, const char* what) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What /proc/PID/stat says of a process: its parent, its command name and when it started.
struct ProcStat {
    pid_t parent = 0;
    char state = '?';  // 'Z' once it has ended and waits to be reaped
    std::string name;
    unsigned long long startTime = 0;
};

std::optional<ProcStat> ReadStat(pid_t pid) {
    const std::string text = ProcFile(pid, "stat");
    // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses, so it ends at the last ')'.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    rest >> stat.state >> stat.parent;
    // The start time is field 22; the state was field 3 and the parent 4.
    std::string field;
    for (int n = 5; n < 22 && rest >> field; ++n) {
    }
    rest >> stat.startTime;
    if (!rest) return std::nullopt;
    return stat;
}

std::string BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// By its executable where this process may read it, and by its argv[0] (a script's interpreter shows
// there, and a login shell as "-bash").
bool RunsAShell(pid_t pid) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    if (length > 0 &&
        IsShellProgram(BaseName(std::string_view(target.data(), static_cast<std::size_t>(length)))))
        return true;
    const std::string commandLine = ProcFile(pid, "cmdline");
    std::string first = BaseName(commandLine.substr(0, commandLine.find('\0')));
    if (!first.empty() && first[0] == '-') first.erase(0, 1);
    return IsShellProgram(first);
}

// The board's number and the shells on the way to it, from the parent up; nullopt when the walk breaks
// (a process vanished under it).
struct Walk {
    pid_t board = 0;
    int shells = 0;
};

std::optional<Walk> WalkToBoard() {
    Walk walk;
    pid_t at = getppid();
    while (at > 1 && walk.shells <= kMostShells && RunsAShell(at)) {
        const std::optional<ProcStat> stat = ReadStat(at);
        if (!stat) return std::nullopt;
        at = stat->parent;
        ++walk.shells;
    }
    walk.board = at;
    return walk;
}

}  // namespace

ParentProcess::ParentProcess() : pid(getppid()) {
    if (pid <= 1) return;  // adopted already: there is no parent of ours to hold
    pidfd = OpenPidFd(pid);
    // The parent may have died between getppid and the pidfd: then the pidfd may be another's.
    if (getppid() != pid) {
        if (pidfd >= 0) close(pidfd);
        pidfd = -1;
        pid = 0;
    }
}

ParentProcess::~ParentProcess() {
    if (pidfd >= 0) close(pidfd);
}

bool ParentProcess::Signal(int signal) const {
    if (pid <= 1) return false;
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#endif
    // Without a pidfd: while the parent lives we are its child; once it died we were adopted.
    return getppid() == pid && kill(pid, signal) == 0;
}

bool IsShellProgram(const std::string& name) {
    for (std::string_view shell : kShells)
        if (name == shell) return true;
    return false;
}

BoardProcess::BoardProcess() {
    const std::optional<Walk> walk = WalkToBoard();
    if (!walk || walk->board <= 1) {
        // Nothing to hold; a walk that broke on the way had a shell end under it, its board with it.
        goneAtStart = !walk.has_value();
        return;
    }
    const std::optional<ProcStat> stat = ReadStat(walk->board);
    pid = walk->board;
    shells = walk->shells;
    pidfd = OpenPidFd(pid);
    if (stat) {
        name = stat->name;
        startTime = stat->startTime;
    }
    // The board may have ended before it was held: then a shell between has been adopted (the walk no
    // longer reaches it), or its number is gone or another's.
    const std::optional<Walk> again = WalkToBoard();
    goneAtStart = !stat || !again || again->board != pid;
}

BoardProcess::~BoardProcess() {
    if (pidfd >= 0) close(pidfd);
}

bool BoardProcess::Gone() const {
    if (goneAtStart) return true;
    if (pid <= 1) return false;
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        return poll(&entry, 1, 0) > 0;
    }
    const std::optional<ProcStat> stat = ReadStat(pid);
    return !stat || stat->startTime != startTime || stat->state == 'Z' || stat->state == 'X';
}

}  // namespace frundak::console
