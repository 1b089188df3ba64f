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
#include "io/poll_loop.h"
#include "process/spawn.h"

namespace frundak::console {
namespace {

constexpr int kConsoleSocketFd = 3;
constexpr int kConsoleControlFd = 4;
constexpr std::size_t kLongestLine = 256;
constexpr auto kStopPatience = std::chrono::seconds(3);

// One line of the control socket; a line the socket does not take at once (it never fills: a few
// lines in all) is left out.
void SendLine(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

SysopBridge::SysopBridge(SysopBridgeConfig configValue, BoardLogSink logValue)
    : config(std::move(configValue)), log(std::move(logValue)) {}

SysopBridge::~SysopBridge() {
    for (Console& console : consoles) {
        if (!console.ended) SendLine(console.control, "bye The board is stopping.");
        close(console.control);
        reaping.push_back(console);
    }
    consoles.clear();
    // Each says its bye and ends; one that does not within a moment is killed.
    const auto until = std::chrono::steady_clock::now() + kStopPatience;
    for (Console& console : reaping) {
        for (;;) {
            const pid_t got = io::WaitChild(console.pid, nullptr, WNOHANG);
            if (got == console.pid || (got < 0 && errno == ECHILD)) break;
            if (std::chrono::steady_clock::now() >= until) {
                kill(console.pid, SIGKILL);
                io::WaitChild(console.pid);
                break;
            }
            usleep(10'000);
        }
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
    consoles.push_back(Console{pid, control[0], session, sysop, address, {}, false, false});
    Log(kBoardLogNote,
        "Sysop " + sysop + " from " + address + " opened a console (pid " + std::to_string(pid) + ")");
    return true;
}

void SysopBridge::Tell(Console& console, const std::string& line) { SendLine(console.control, line); }

void SysopBridge::End(uint64_t session, const std::string& reason) {
    for (Console& console : consoles) {
        if (console.session != session || console.ended) continue;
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

void SysopBridge::AddPolls(std::vector<pollfd>& polled) const {
    for (const Console& console : consoles) polled.push_back({console.control, POLLIN, 0});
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

void SysopBridge::Serve(const std::vector<pollfd>& polled, std::size_t first) {
    for (std::size_t i = 0; i < consoles.size() && first + i < polled.size(); ++i) {
        if (polled[first + i].revents != 0) Read(consoles[i]);
    }
    for (auto it = consoles.begin(); it != consoles.end();) {
        if (!it->gone) {
            ++it;
            continue;
        }
        close(it->control);
        reaping.push_back(*it);
        it = consoles.erase(it);
    }
    std::erase_if(reaping, [this](const Console& console) {
        int status = 0;
        const pid_t got = io::WaitChild(console.pid, &status, WNOHANG);
        if (got == 0) return false;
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
