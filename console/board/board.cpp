#include "board/board.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/board_lock.h"
#include "board/node_spawn.h"

namespace frundak::console {

namespace {

constexpr std::size_t kMostWaiting = 64;    // callers past N waiting for a node; more hear busy at once
constexpr std::size_t kMostLeaving = 1024;  // refused callers read out until they hang up
constexpr auto kLeavingPatience = std::chrono::seconds(2);
// SSH callers being told busy at once, each by a process of its own for up to half a minute: a flood
// of connections must not become a flood of processes.
constexpr std::size_t kMostBusyNodes = 16;
// A silent caller whose line has died is found out by the kernel after about two minutes.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

struct Caller {
    int fd = -1;
    std::string address;
    BoardClock::time_point until;
    bool ssh = false;
};

struct Board {
    const BoardConfig& config;
    NodeTable table;
    int signals = -1;
    std::vector<Caller> waiting;   // past N, within the busy grace
    std::vector<Caller> leaving;   // told busy; their input is read out so the notice is not reset away
    std::vector<pid_t> busyNodes;  // telling SSH callers past N that every node is busy
    bool stop = false;
};

void Log(const Board& board, int level, const std::string& text) {
    if (board.config.log) board.config.log(level, text);
}

std::string PeerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char host[NI_MAXHOST] = "?";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST);
    }
    return host;
}

void SetKeepAlive(int fd) {
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &yes, sizeof yes);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

void Drain(int fd) {
    char scratch[4096];
    while (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
}

// The notice goes out at once and the board's side is shut; the socket stays open a moment so that
// what the caller's client sends meanwhile (its telnet options) cannot turn the close into a reset
// that throws the notice away unread.
void LetGo(Board& board, int fd, std::string_view notice, BoardClock::time_point now) {
    Drain(fd);
    (void)!send(fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    if (board.leaving.size() >= kMostLeaving) {
        close(fd);
        return;
    }
    board.leaving.push_back(Caller{fd, "", now + kLeavingPatience});
}

// An SSH caller hears it after the handshake, from a short-lived node of its own.
void TellBusyOverSsh(Board& board, const Caller& caller) {
    const BoardConfig& config = board.config;
    pid_t pid = -1;
    std::string error = "too many callers are being told";
    if (board.busyNodes.size() < kMostBusyNodes) {
        std::vector<std::string> args =
            NodeArguments(config.programName, config.nodeCommand, 1, config.nodeSocketFd, config.passThrough);
        args.insert(args.end(), config.sshArguments.begin(), config.sshArguments.end());
        args.insert(args.end(), config.busyArguments.begin(), config.busyArguments.end());
        pid = SpawnNode(NodeLaunch{config.program, args, config.nodeSocketFd}, caller.fd, -1, &error);
    }
    close(caller.fd);
    if (pid < 0) {
        Log(board, kBoardLogError,
            "Cannot tell an SSH caller from " + caller.address + " that every node is busy: " + error);
        return;
    }
    board.busyNodes.push_back(pid);
}

void TellBusy(Board& board, const Caller& caller, BoardClock::time_point now) {
    if (caller.ssh) {
        TellBusyOverSsh(board, caller);
    } else {
        LetGo(board, caller.fd, kEveryNodeBusy, now);
    }
    Log(board, kBoardLogNote, "A caller from " + caller.address + " was told every node is busy");
}

void StartNode(Board& board, const Caller& caller, int node, BoardClock::time_point now) {
    const BoardConfig& config = board.config;
    SetKeepAlive(caller.fd);
    NodeLaunch launch{
        config.program,
        NodeArguments(config.programName, config.nodeCommand, node, config.nodeSocketFd, config.passThrough),
        config.nodeSocketFd};
    if (caller.ssh)
        launch.argv.insert(launch.argv.end(), config.sshArguments.begin(), config.sshArguments.end());
    std::string error;
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) report[0] = report[1] = -1;
    const pid_t pid = SpawnNode(launch, caller.fd, report[1], &error);
    if (report[1] >= 0) close(report[1]);
    if (pid < 0) {
        if (report[0] >= 0) close(report[0]);
        LetGo(board, caller.fd, kNodeDidNotStart, now);
        Log(board, kBoardLogError, "Node " + std::to_string(node) + ": " + error);
        return;
    }
    close(caller.fd);
    TakeSlot(board.table, pid, caller.address, now);
    for (NodeSlot& slot : board.table.slots) {
        if (slot.pid != pid) continue;
        slot.report = report[0];
        slot.ssh = caller.ssh;
    }
    Log(board, kBoardLogNote,
        "Node " + std::to_string(node) + ": " + (caller.ssh ? "SSH call" : "call") + " from " +
            caller.address + " (pid " + std::to_string(pid) + ")");
}

// What the node told of its call on its report pipe ("caller NAME" lines, the last one counts).
void ReadReport(NodeSlot& slot) {
    if (slot.report < 0) return;
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(slot.report, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > 4096) break;
    }
    close(slot.report);
    slot.report = -1;
    constexpr std::string_view kCaller = "caller ";
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line(text.data() + start, end - start);
        if (line.substr(0, kCaller.size()) == kCaller) slot.caller = std::string(line.substr(kCaller.size()));
        start = end + 1;
    }
}

void ReapBusyNodes(Board& board) {
    std::erase_if(board.busyNodes, [](pid_t pid) {
        int status = 0;
        pid_t got;
        do {
            got = waitpid(pid, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

void Reap(Board& board, BoardClock::time_point now) {
    ReapBusyNodes(board);
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        int status = 0;
        pid_t got;
        do {
            got = waitpid(slot.pid, &status, WNOHANG);
        } while (got < 0 && errno == EINTR);
        if (got != slot.pid) continue;
        ReadReport(slot);
        const std::optional<EndedCall> ended = FreeSlot(board.table, got, status, now);
        Log(board, EndedInFault(status, ended->stopping) ? kBoardLogError : kBoardLogNote,
            EndOfCallLine(*ended));
    }
}

// Waiting callers take freed nodes in the order they came; those past their grace hear busy.
void ServeWaiting(Board& board, BoardClock::time_point now) {
    std::vector<Caller> still;
    for (const Caller& caller : board.waiting) {
        if (const int node = FreeSlotNumber(board.table); node != 0) {
            StartNode(board, caller, node, now);
        } else if (now >= caller.until) {
            TellBusy(board, caller, now);
        } else {
            still.push_back(caller);
        }
    }
    board.waiting = std::move(still);
}

// An SSH node tells the board on its report pipe once its caller is in; until then nothing waits there.
bool LoggedIn(const NodeSlot& slot) {
    int waiting = 0;
    return slot.report < 0 || (ioctl(slot.report, FIONREAD, &waiting) == 0 && waiting > 0);
}

int NotLoggedInFrom(const Board& board, const std::string& address) {
    int count = 0;
    for (const NodeSlot& slot : board.table.slots) {
        if (slot.running && slot.ssh && slot.address == address && !LoggedIn(slot)) ++count;
    }
    return count;
}

void Answer(Board& board, int fd, bool ssh, BoardClock::time_point now) {
    Caller caller{fd, PeerAddress(fd), now + board.config.busyGrace, ssh};
    Reap(board, now);
    if (ssh && NotLoggedInFrom(board, caller.address) >= kMostPreAuthPerAddress) {
        close(fd);
        Log(board, kBoardLogNote,
            "An SSH caller from " + caller.address + " was closed: " +
                std::to_string(kMostPreAuthPerAddress) + " calls from there have not logged in yet");
        return;
    }
    const int node = board.waiting.empty() ? FreeSlotNumber(board.table) : 0;
    if (node != 0) {
        StartNode(board, caller, node, now);
    } else if (board.waiting.size() < kMostWaiting && board.config.busyGrace.count() > 0) {
        board.waiting.push_back(caller);
    } else {
        TellBusy(board, caller, now);
    }
}

void AcceptAll(Board& board, int listenFd, bool ssh) {
    for (;;) {
        // Blocking, as a socket handed to a program usually is; the board itself reads and writes it with
        // MSG_DONTWAIT only.
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Log(board, kBoardLogError, std::string("Cannot accept a caller: ") + std::strerror(errno));
            }
            return;
        }
        Answer(board, fd, ssh, BoardClock::now());
    }
}

void ReadLeaving(Board& board, const std::vector<pollfd>& polled, std::size_t first,
                 BoardClock::time_point now) {
    std::vector<Caller> still;
    for (std::size_t i = 0; i < board.leaving.size(); ++i) {
        Caller& caller = board.leaving[i];
        char scratch[4096];
        bool gone = now >= caller.until;
        if (!gone && first + i < polled.size() && polled[first + i].revents != 0) {
            const ssize_t got = recv(caller.fd, scratch, sizeof scratch, MSG_DONTWAIT);
            gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
        }
        if (gone) {
            close(caller.fd);
        } else {
            still.push_back(caller);
        }
    }
    board.leaving = std::move(still);
}

bool ReadSignals(Board& board) {
    signalfd_siginfo info;
    bool any = false;
    while (read(board.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) board.stop = true;
        any = true;
    }
    return any;
}

int PollTimeout(const Board& board, BoardClock::time_point now) {
    BoardClock::time_point next = BoardClock::time_point::max();
    for (const Caller& caller : board.waiting) next = std::min(next, caller.until);
    for (const Caller& caller : board.leaving) next = std::min(next, caller.until);
    if (next == BoardClock::time_point::max()) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

// ppoll with a timeout in milliseconds (-1: none), the signal mask left as it is (the signals are
// blocked and read from the signalfd).
int PollFor(std::vector<pollfd>& polled, int timeoutMs) {
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
    return ppoll(polled.data(), polled.size(), timeoutMs < 0 ? nullptr : &timeout, nullptr);
}

void Serve(Board& board) {
    while (!board.stop) {
        BoardClock::time_point now = BoardClock::now();
        Reap(board, now);
        ServeWaiting(board, now);
        std::vector<pollfd> polled{{board.signals, POLLIN, 0},
                                   {board.config.listenFd, POLLIN, 0},
                                   {board.config.sshListenFd, POLLIN, 0}};
        for (const Caller& caller : board.leaving) polled.push_back({caller.fd, POLLIN, 0});
        if (PollFor(polled, PollTimeout(board, now)) < 0 && errno != EINTR) {
            Log(board, kBoardLogError, std::string("The board's poll failed: ") + std::strerror(errno));
            return;
        }
        if (polled[0].revents != 0) ReadSignals(board);
        if (board.stop) return;
        if (polled[1].revents != 0) AcceptAll(board, board.config.listenFd, false);
        if (polled[2].revents != 0) AcceptAll(board, board.config.sshListenFd, true);
        ReadLeaving(board, polled, 3, BoardClock::now());
    }
}

// The nodes are asked to end (each saves what its caller was writing), given stopPatience, and then
// killed; every one is reaped and its call logged.
void StopNodes(Board& board) {
    const BoardClock::time_point now = BoardClock::now();
    for (const Caller& caller : board.waiting) TellBusy(board, caller, now);
    board.waiting.clear();
    for (const Caller& caller : board.leaving) close(caller.fd);
    board.leaving.clear();
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        slot.stopping = true;
        kill(slot.pid, SIGTERM);
    }
    for (const pid_t pid : board.busyNodes) kill(pid, SIGKILL);  // they have nothing to save
    const BoardClock::time_point deadline = now + board.config.stopPatience;
    for (Reap(board, now); RunningCount(board.table) > 0; Reap(board, BoardClock::now())) {
        const BoardClock::time_point at = BoardClock::now();
        if (at >= deadline) break;
        std::vector<pollfd> polled{{board.signals, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - at).count();
        if (PollFor(polled, static_cast<int>(std::min<long long>(left, 60'000))) > 0) ReadSignals(board);
    }
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        Log(board, kBoardLogError, "Node " + std::to_string(slot.node) + " did not stop; killing it");
        kill(slot.pid, SIGKILL);
        int status = 0;
        while (waitpid(slot.pid, &status, 0) < 0 && errno == EINTR) {
        }
        ReadReport(slot);
        const std::optional<EndedCall> ended = FreeSlot(board.table, slot.pid, status, BoardClock::now());
        if (ended) Log(board, kBoardLogNote, EndOfCallLine(*ended));
    }
    for (const pid_t pid : board.busyNodes) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    board.busyNodes.clear();
}

std::string CheckConfig(const BoardConfig& config) {
    if (config.nodes < 1) return "the board needs at least one node (--nodes)";
    if (config.nodeSocketFd <= STDERR_FILENO) return "the node's socket needs a descriptor of 3 or more";
    if (config.listenFd < 0) return "the board has no listening socket";
    return "";
}

// The listener: shared with no node, never blocking the loop, and with a queue long enough that a
// burst of callers waits in the kernel for the loop to accept them all rather than being dropped.
bool PrepareListener(int fd, std::string* error) {
    const int descriptorFlags = fcntl(fd, F_GETFD);
    const int statusFlags = fcntl(fd, F_GETFL);
    if (descriptorFlags < 0 || statusFlags < 0 || fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC) != 0 ||
        fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) != 0 || listen(fd, kListenBacklog) != 0) {
        *error = std::string("the board's listening socket is unusable (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

int RunBoard(const BoardConfig& config, std::string* error) {
    *error = CheckConfig(config);
    if (!error->empty() || !PrepareListener(config.listenFd, error)) return 1;
    if (config.sshListenFd >= 0 && !PrepareListener(config.sshListenFd, error)) return 1;
    BoardLock lock = TakeBoardLock(config.dataFolder, error);
    if (lock.fd < 0) return 1;

    sigset_t handled;
    sigset_t previous;
    sigemptyset(&handled);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT}) sigaddset(&handled, signal);
    pthread_sigmask(SIG_BLOCK, &handled, &previous);
    Board board{config, MakeNodeTable(config.nodes), -1, {}, {}, {}, false};
    board.signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (board.signals < 0) {
        *error = std::string("cannot watch the board's signals (") + std::strerror(errno) + ")";
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ReleaseBoardLock(lock);
        return 1;
    }
    Log(board, kBoardLogNote, "The board is up with " + std::to_string(config.nodes) + " nodes");
    if (config.ready) config.ready();
    Serve(board);
    StopNodes(board);
    Log(board, kBoardLogNote, "The board has stopped");
    close(board.signals);
    // A SIGTERM or SIGINT still pending would end the program the moment the mask is restored.
    for (timespec none{}; sigtimedwait(&handled, nullptr, &none) > 0;) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ReleaseBoardLock(lock);
    return 0;
}

}  // namespace frundak::console
