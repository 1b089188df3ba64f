#include "board/sysop_bridge.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/child_exit.h"
#include "process/spawn.h"

namespace frundak::console {
namespace {

constexpr int kConsoleSocketFd = 3;
constexpr int kConsoleControlFd = 4;
constexpr std::size_t kLongestLine = 256;
// What waits for a console that reads no lines: a few lines in all; past it the console is let go.
constexpr std::size_t kMostHeld = 4096;
// Where the kernel has no pidfds, a console that has ended is looked for this often until reaped.
constexpr auto kReapLook = std::chrono::milliseconds(50);

}  // namespace

SysopBridge::SysopBridge(SysopBridgeConfig configValue, BoardLogSink logValue)
    : config(std::move(configValue)), log(std::move(logValue)) {}

// The board's loop has run until the consoles ended (EndAll, Ended); one still here is killed.
SysopBridge::~SysopBridge() {
    for (Console& console : consoles) {
        close(console.control);
        reaping.push_back(std::move(console));
    }
    consoles.clear();
    for (Console& console : reaping) {
        kill(console.pid, SIGKILL);
        io::WaitChild(console.pid);
        if (console.pidfd >= 0) close(console.pidfd);
    }
}

void SysopBridge::Log(int level, const std::string& text) const {
    if (log) log(level, text);
}

bool SysopBridge::Room(uint64_t session) const {
    const auto ofSession = std::count_if(consoles.begin(), consoles.end(),
                                         [session](const Console& c) { return c.session == session; });
    return consoles.size() < config.most && static_cast<std::size_t>(ofSession) < config.perSession;
}

bool SysopBridge::Open(int fd, uint64_t session, const std::string& sysop, const std::string& address) {
    int control[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, control) != 0) {
        Log(kBoardLogError, std::string("Cannot open a sysop console: ") + std::strerror(errno));
        close(fd);
        return false;
    }
    // The console's own ends: blocking, as a program is handed them; the board keeps none.
    for (int end : {fd, control[1]}) {
        const int flags = fcntl(end, F_GETFL);
        if (flags >= 0) fcntl(end, F_SETFL, flags & ~O_NONBLOCK);
    }
    ChildPlan plan;
    plan.argv = {config.programName, "sysop",
                 "--socket",         std::to_string(kConsoleSocketFd),
                 "--report",         std::to_string(kConsoleControlFd)};
    plan.argv.insert(plan.argv.end(), config.arguments.begin(), config.arguments.end());
    plan.descriptors = {{kNullDevice, STDIN_FILENO},
                        {kNullDevice, STDOUT_FILENO},
                        {fd, kConsoleSocketFd},
                        {control[1], kConsoleControlFd}};
    plan.allSignalsDefault = true;
    plan.newSession = true;
    int failure = 0;
    const pid_t pid = SpawnChild(config.program, plan, &failure);
    close(fd);
    close(control[1]);
    if (pid < 0) {
        close(control[0]);
        Log(kBoardLogError, "Cannot start a sysop console for " + sysop + ": " + std::strerror(failure));
        return false;
    }
    Console& console = consoles.emplace_back();
    console.pid = pid;
    console.pidfd = OpenPidFd(pid);
    console.control = control[0];
    console.session = session;
    console.sysop = sysop;
    console.address = address;
    console.out = io::OutputQueue(kMostHeld);
    Log(kBoardLogNote,
        "Sysop " + sysop + " from " + address + " opened a console (pid " + std::to_string(pid) + ")");
    return true;
}

// A line for the console, through its queue; a console that takes none of a few lines is let go.
void SysopBridge::Tell(Console& console, const std::string& line) {
    const std::string text = line + "\n";
    if (!console.out.Fits(text.size())) {
        console.gone = true;
        return;
    }
    console.out.Append(text);
    if (!console.out.SendToSocket(console.control)) console.gone = true;
}

void SysopBridge::End(uint64_t session, const std::string& reason) {
    for (Console& console : consoles) {
        if (console.session != session || console.ended) continue;
        Tell(console, "bye " + reason);
        console.ended = true;
    }
}

void SysopBridge::EndAll(const std::string& reason) {
    for (Console& console : consoles) {
        if (console.ended) continue;
        Tell(console, "bye " + reason);
        console.ended = true;
    }
}

std::vector<uint64_t> SysopBridge::Sessions() const {
    std::vector<uint64_t> open;
    for (const Console& console : consoles) {
        if (!console.ended && std::find(open.begin(), open.end(), console.session) == open.end())
            open.push_back(console.session);
    }
    return open;
}

void SysopBridge::Want(io::Wants& wants) {
    for (const Console& console : consoles)
        wants.Watch(console.control, static_cast<short>(POLLIN | console.out.Events()));
    for (const Console& console : reaping) {
        wants.Watch(console.pidfd, POLLIN);
        if (console.pidfd < 0) wants.Due(wants.Now() + kReapLook);
    }
    watchedConsoles = consoles.size();
    watchedReaping = reaping.size();
}

// What the console says of itself: where it is attached, for the log.
void SysopBridge::Read(Console& console) {
    char buffer[512];
    for (;;) {
        const ssize_t got = recv(console.control, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            console.said.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) console.gone = true;
        break;
    }
    const std::string who = "Sysop " + console.sysop + " from " + console.address;
    std::size_t start = 0;
    for (std::size_t end; (end = console.said.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = console.said.substr(start, end - start);
        if (line.starts_with("attached ")) {
            Log(kBoardLogNote, who + " attached to node " + line.substr(9));
        } else if (line.starts_with("read-only ")) {
            Log(kBoardLogNote, who + " attached to node " + line.substr(10) +
                                   " (read-only: another console has its keyboard)");
        } else if (line == "list") {
            Log(kBoardLogNote, who + " went back to the list");
        }
    }
    console.said.erase(0, start);
    if (console.said.size() > kLongestLine) console.said.clear();
}

// The consoles and those being reaped as Want listed them; a console opened within this turn is served
// from the next.
void SysopBridge::Ready(std::span<const pollfd> got, io::Clock::time_point now) {
    const std::size_t known = std::min({watchedConsoles, consoles.size(), got.size()});
    for (std::size_t i = 0; i < known; ++i) {
        if ((got[i].revents & POLLOUT) != 0 && !consoles[i].out.SendToSocket(consoles[i].control))
            consoles[i].gone = true;
        if ((got[i].revents & ~POLLOUT) != 0) Read(consoles[i]);
    }
    for (auto it = consoles.begin(); it != consoles.end();) {
        if (!it->gone) {
            ++it;
            continue;
        }
        close(it->control);
        it->control = -1;
        reaping.push_back(std::move(*it));
        it = consoles.erase(it);
    }
    Reap(now);
}

// Those that have ended are reaped and logged; the rest are looked at again when their pidfd says so.
void SysopBridge::Reap(io::Clock::time_point /*now*/) {
    std::erase_if(reaping, [this](Console& console) {
        int status = 0;
        const pid_t got = io::WaitChild(console.pid, &status, WNOHANG);
        if (got == 0) return false;
        if (console.pidfd >= 0) close(console.pidfd);
        if (got == console.pid && WIFSIGNALED(status))
            Log(kBoardLogError, "The console of sysop " + console.sysop + " ended by signal " +
                                    std::to_string(WTERMSIG(status)));
        else
            Log(kBoardLogNote,
                "The console of sysop " + console.sysop + " from " + console.address + " ended");
        return true;
    });
}

}  // namespace frundak::console
