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
#include <cstdio>
#include <cstring>

#include "board/board_limits.h"
#include "board/board_lock.h"
#include "board/listener.h"
#include "board/node_spawn.h"
#include "board/web_gate.h"
#include "io/child_exit.h"
#include "io/durations.h"
#include "io/poll_loop.h"
#include "link/link_server.h"
#include "link/link_socket.h"

namespace frundak::console {

namespace {

constexpr std::size_t kMostWaiting = 64;    // callers past N waiting for a node; more hear busy at once
constexpr std::size_t kMostLeaving = 1024;  // refused callers read out until they hang up
constexpr auto kLeavingPatience = std::chrono::seconds(2);
// How long a node number found held by something else is passed over before it is looked at again.
constexpr auto kSkipPatience = std::chrono::seconds(5);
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
    std::optional<WebProtocol> web;  // a browser's call, upgraded to a WebSocket
    bool ssh = false;
};

// A node number whose socket path was found held: what held it (as logged) and when to look again.
struct Skipped {
    std::string what;
    BoardClock::time_point lookAgain;
};

struct Board {
    const BoardConfig& config;
    NodeTable table;
    int signals = -1;
    std::vector<Caller> waiting;   // past N, within the busy grace, in the order they came
    std::vector<Caller> leaving;   // told busy; their input is read out so the notice is not reset away
    std::vector<Skipped> skipped;  // by node number - 1
    std::vector<pid_t> busyNodes;  // telling SSH callers past N that every node is busy
    std::vector<std::string> passThrough;  // the options every new node gets: the config's, or reloaded
    bool stop = false;
};

void Log(const Board& board, int level, const std::string& text) {
    if (board.config.log) board.config.log(level, text);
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
void LetGo(Board& board, int fd, std::string_view notice, BoardClock::time_point now,
           std::optional<WebProtocol> web = std::nullopt) {
    Drain(fd);
    // A web caller's page shows the notice, then the connection is closed as "try again later".
    const std::string framed =
        web ? WebSocketMessageFrame(*web, notice) + WebSocketCloseFrame(kWebCloseTryAgainLater, "busy")
            : std::string(notice);
    (void)!send(fd, framed.data(), framed.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    if (board.leaving.size() >= kMostLeaving) {
        close(fd);
        return;
    }
    board.leaving.push_back(Caller{fd, "", now + kLeavingPatience, std::nullopt});
}

std::string SocketOf(const Board& board, int node) { return link::SocketPath(board.config.runFolder, node); }

// A socket nobody answers on is what a killed node leaves; it goes, so the number serves again.
bool RemoveIfStale(const Board& board, int node, const link::SocketPathLook& look) {
    if (look.state != link::SocketPathState::Stale) return false;
    const std::string path = SocketOf(board, node);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        Log(board, kBoardLogWarning,
            "Node " + std::to_string(node) + ": cannot remove the stale socket " + path + " (" +
                std::strerror(errno) + ")");
        return false;
    }
    Log(board, kBoardLogNote, "Node " + std::to_string(node) + ": removed the stale socket " + path);
    return true;
}

// The consoles that watch the run folder list the skipped numbers from board.txt.
void PublishSkipped(const Board& board) {
    link::BoardInfo info = board.config.boardInfo;
    if (info.listen.empty()) return;
    for (std::size_t i = 0; i < board.skipped.size(); ++i) {
        if (board.skipped[i].what.empty()) continue;
        const int node = static_cast<int>(i) + 1;
        const std::string path = SocketOf(board, node);
        info.skipped.push_back(
            {node, path.substr(path.rfind('/') + 1) + " is in the way, " + board.skipped[i].what});
    }
    if (!link::WriteBoardInfo(board.config.runFolder, info))
        Log(board, kBoardLogWarning, "Cannot write " + board.config.runFolder + "/" + link::kBoardInfoFile);
}

// Whether a node started as this number can open its socket; a number something else holds is
// logged once (again when what holds it changes) and passed over for a while.
bool NodeNumberUsable(Board& board, int node, BoardClock::time_point now) {
    if (board.config.runFolder.empty()) return true;
    Skipped& skipped = board.skipped[static_cast<std::size_t>(node - 1)];
    if (!skipped.what.empty() && now < skipped.lookAgain) return false;
    const link::SocketPathLook look = link::LookAtSocketPath(SocketOf(board, node));
    if (look.state == link::SocketPathState::Free || RemoveIfStale(board, node, look)) {
        if (!skipped.what.empty()) {
            Log(board, kBoardLogNote, "Node " + std::to_string(node) + " is free again");
            skipped.what.clear();
            PublishSkipped(board);
        }
        return true;
    }
    if (skipped.what != look.what) {
        const std::string held = look.state == link::SocketPathState::Live
                                     ? " (a node left by an earlier board, or another program)"
                                     : "";
        Log(board, kBoardLogWarning,
            "Node " + std::to_string(node) + " skipped: " + SocketOf(board, node) + " is in the way, " +
                look.what + held + "; callers go to other nodes");
    }
    const bool changed = skipped.what != look.what;
    skipped.what = look.what;
    skipped.lookAgain = now + kSkipPatience;
    if (changed) PublishSkipped(board);
    return false;
}

// The lowest free node number a node can start as, or 0.
int FreeNode(Board& board, BoardClock::time_point now) {
    for (const NodeSlot& slot : board.table.slots) {
        if (!slot.running && NodeNumberUsable(board, slot.node, now)) return slot.node;
    }
    return 0;
}

// An SSH caller hears it after the handshake, from a short-lived node of its own.
void TellBusyOverSsh(Board& board, const Caller& caller) {
    const BoardConfig& config = board.config;
    pid_t pid = -1;
    std::string error = "too many callers are being told";
    if (board.busyNodes.size() < kMostBusyNodes) {
        std::vector<std::string> args =
            NodeArguments(config.programName, config.nodeCommand, 1, config.nodeSocketFd, board.passThrough);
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
        LetGo(board, caller.fd, kEveryNodeBusy, now, caller.web);
    }
    Log(board, kBoardLogNote, "A caller from " + caller.address + " was told every node is busy");
}

void StartNode(Board& board, const Caller& caller, int node, BoardClock::time_point now) {
    const BoardConfig& config = board.config;
    SetKeepAlive(caller.fd);
    std::vector<std::string> passThrough = board.passThrough;
    if (caller.web) {
        passThrough.insert(passThrough.end(), {"--web-call", std::string(WebProtocolName(*caller.web)),
                                               "--address", caller.address});
    }
    NodeLaunch launch{
        config.program,
        NodeArguments(config.programName, config.nodeCommand, node, config.nodeSocketFd, passThrough),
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
        LetGo(board, caller.fd, kNodeDidNotStart, now, caller.web);
        Log(board, kBoardLogError, "Node " + std::to_string(node) + ": " + error);
        return;
    }
    close(caller.fd);
    TakeSlotOf(board.table, node, pid, caller.address, now);
    if (NodeSlot* slot = FindSlot(board.table, node)) {
        slot->report = report[0];
        slot->ssh = caller.ssh;
    }
    Log(board, kBoardLogNote,
        "Node " + std::to_string(node) + ": " +
            (caller.web   ? "web call"
             : caller.ssh ? "SSH call"
                          : "call") +
            " from " + caller.address + " (pid " + std::to_string(pid) + ")");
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
        const pid_t got = io::WaitChild(pid, nullptr, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

void Reap(Board& board, BoardClock::time_point now) {
    ReapBusyNodes(board);
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        int status = 0;
        const pid_t got = io::WaitChild(slot.pid, &status, WNOHANG);
        if (got != slot.pid) continue;
        ReadReport(slot);
        const std::optional<EndedCall> ended = FreeSlot(board.table, got, status, now);
        Log(board, EndedInFault(status, ended->stopping) ? kBoardLogError : kBoardLogNote,
            EndOfCallLine(*ended));
        // A node that died by a signal could not remove its socket.
        if (WIFSIGNALED(status) && !board.config.runFolder.empty()) {
            RemoveIfStale(board, ended->node, link::LookAtSocketPath(SocketOf(board, ended->node)));
        }
    }
}

// Waiting callers take freed nodes in the order they came; those past their grace hear busy.
void ServeWaiting(Board& board, BoardClock::time_point now) {
    std::vector<Caller> still;
    for (const Caller& caller : board.waiting) {
        if (const int node = FreeNode(board, now); node != 0) {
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

void Answer(Board& board, Caller caller, BoardClock::time_point now) {
    caller.until = now + board.config.busyGrace;
    Reap(board, now);
    if (caller.ssh && NotLoggedInFrom(board, caller.address) >= kMostPreAuthPerAddress) {
        close(caller.fd);
        Log(board, kBoardLogNote,
            "An SSH caller from " + caller.address + " was closed: " +
                std::to_string(kMostPreAuthPerAddress) + " calls from there have not logged in yet");
        return;
    }
    // Callers already in line come first: a newcomer gets a node only when nobody waits.
    const int node = board.waiting.empty() ? FreeNode(board, now) : 0;
    if (node != 0) {
        StartNode(board, caller, node, now);
    } else if (board.waiting.size() < kMostWaiting && board.config.busyGrace.count() > 0) {
        board.waiting.push_back(caller);
        char notice[sizeof kWaitingInLine + 16];
        std::snprintf(notice, sizeof notice, kWaitingInLine, static_cast<int>(board.waiting.size()));
        // A web caller's page shows the notice as a message of its protocol; an SSH caller can be told
        // nothing before its handshake, which only a node does: it waits in silence.
        const std::string said =
            caller.web ? WebSocketMessageFrame(*caller.web, notice) : std::string(notice);
        if (!caller.ssh) (void)!send(caller.fd, said.data(), said.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
        Caller caller{fd, PeerAddress(fd), {}, std::nullopt};
        caller.ssh = ssh;
        Answer(board, caller, BoardClock::now());
    }
}

// A caller in line who has hung up leaves the line (and frees its place) at once. Only a hang-up is
// watched for (POLLRDHUP), not input: what a waiting caller's client sends stays for its node.
void ReadWaiting(Board& board, const io::PollTurn& turn, std::size_t first, std::size_t count) {
    std::vector<Caller> still;
    for (std::size_t i = 0; i < board.waiting.size(); ++i) {
        const Caller& caller = board.waiting[i];
        if (i < count && turn.Got(first + i) != 0) {
            Log(board, kBoardLogNote,
                "A caller from " + caller.address + " hung up while waiting for a node");
            close(caller.fd);
        } else {
            still.push_back(caller);
        }
    }
    board.waiting = std::move(still);
}

void ReadLeaving(Board& board, const io::PollTurn& turn, std::size_t first, std::size_t count) {
    const BoardClock::time_point now = turn.Now();
    std::vector<Caller> still;
    for (std::size_t i = 0; i < board.leaving.size(); ++i) {
        Caller& caller = board.leaving[i];
        char scratch[4096];
        bool gone = now >= caller.until;
        if (!gone && i < count && turn.Got(first + i) != 0) {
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

// Browsers' requests are answered by the gate; its upgraded calls are answered as telnet calls are.
void ServeWeb(Board& board, io::PollTurn& turn, std::size_t first) {
    std::vector<WebCall> calls;
    const BoardClock::time_point now = BoardClock::now();
    board.config.web->Serve(turn.Fds(), first, now, calls);
    for (WebCall& call : calls) Answer(board, Caller{call.fd, call.address, {}, call.protocol}, now);
}

bool ReadSignals(Board& board) {
    signalfd_siginfo info;
    bool any = false;
    while (read(board.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) board.stop = true;
        if (info.ssi_signo == SIGHUP && board.config.hangUpEnds && !board.stop) {
            Log(board, kBoardLogNote, "The board's terminal hung up (SIGHUP): stopping the board");
            board.stop = true;
        } else if (info.ssi_signo == SIGHUP && !board.config.hangUpEnds) {
            Log(board, kBoardLogNote, "SIGHUP: reloading the configuration for new calls");
            if (board.config.reload) {
                if (auto passThrough = board.config.reload()) board.passThrough = std::move(*passThrough);
            }
        }
        any = true;
    }
    return any;
}

// The longest the board sleeps with nothing due: it needs no wake-up of its own, so this only bounds
// the sleep (callers come as input, children's ends as SIGCHLD on the signal descriptor).
constexpr auto kLongestSleep = std::chrono::hours(24);

// When the board has something to do without being woken: a caller's wait or leave running out, a
// node number passed over coming up for another look while callers wait, the web side's timeouts.
std::optional<BoardClock::time_point> NextDeadline(const Board& board) {
    BoardClock::time_point next = BoardClock::time_point::max();
    for (const Caller& caller : board.waiting) next = std::min(next, caller.until);
    for (const Caller& caller : board.leaving) next = std::min(next, caller.until);
    // A free node passed over may have come free for those in line.
    for (std::size_t i = 0; !board.waiting.empty() && i < board.skipped.size(); ++i) {
        if (!board.skipped[i].what.empty()) next = std::min(next, board.skipped[i].lookAgain);
    }
    if (board.config.web != nullptr) next = std::min(next, board.config.web->NextDeadline());
    if (next == BoardClock::time_point::max()) return std::nullopt;
    return next;
}

// The sources of a turn, in the order they are served: the signals, the telnet and SSH listeners, the
// callers in line (a hang-up only), the callers being let go, then the web side's descriptors.
void Serve(Board& board) {
    io::PollTurn turn;
    while (!board.stop) {
        BoardClock::time_point now = BoardClock::now();
        Reap(board, now);
        ServeWaiting(board, now);
        turn.Begin(kLongestSleep);
        const std::size_t signals = turn.Add(board.signals, POLLIN);
        const std::size_t telnet = turn.Add(board.config.listenFd, POLLIN);
        const std::size_t ssh = turn.Add(board.config.sshListenFd, POLLIN);
        const std::size_t waitingFirst = turn.Size();
        const std::size_t waiting = board.waiting.size();
        for (const Caller& caller : board.waiting) turn.Add(caller.fd, POLLRDHUP);
        const std::size_t leavingFirst = turn.Size();
        const std::size_t leaving = board.leaving.size();
        for (const Caller& caller : board.leaving) turn.Add(caller.fd, POLLIN);
        const std::size_t webFirst = turn.Size();
        if (board.config.web != nullptr) board.config.web->AddPolls(turn.Fds());
        turn.Due(NextDeadline(board));
        if (turn.Wait() < 0) {
            Log(board, kBoardLogError, std::string("The board's poll failed: ") + std::strerror(errno));
            return;
        }
        if (turn.Got(signals) != 0) ReadSignals(board);
        if (board.stop) return;
        ReadWaiting(board, turn, waitingFirst, waiting);
        ReadLeaving(board, turn, leavingFirst, leaving);
        if (turn.Got(telnet) != 0) AcceptAll(board, board.config.listenFd, false);
        if (turn.Got(ssh) != 0) AcceptAll(board, board.config.sshListenFd, true);
        if (board.config.web != nullptr) ServeWeb(board, turn, webFirst);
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
        if (io::WaitReady(board.signals, POLLIN, deadline - at)) ReadSignals(board);
    }
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        Log(board, kBoardLogError, "Node " + std::to_string(slot.node) + " did not stop; killing it");
        kill(slot.pid, SIGKILL);
        int status = 0;
        io::WaitChild(slot.pid, &status);
        ReadReport(slot);
        const std::optional<EndedCall> ended = FreeSlot(board.table, slot.pid, status, BoardClock::now());
        if (ended) Log(board, kBoardLogNote, EndOfCallLine(*ended));
    }
    for (const pid_t pid : board.busyNodes) io::WaitChild(pid);
    board.busyNodes.clear();
}

std::string CheckConfig(const BoardConfig& config) {
    if (config.nodes < 1) return "the board needs at least one node (--nodes)";
    if (config.nodes > kMostNodes) return "the board serves at most " + std::to_string(kMostNodes) + " nodes";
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
    const bool ownLock = config.lockFd < 0;
    BoardLock lock = ownLock ? TakeBoardLock(config.dataFolder, error) : BoardLock{config.lockFd};
    if (lock.fd < 0) return 1;
    std::vector<std::string> raised;
    if (*error = FitBoardLimits(config.nodes, kMostWaiting + kMostLeaving, &raised); !error->empty()) {
        if (ownLock) ReleaseBoardLock(lock);
        return 1;
    }

    sigset_t handled;
    sigset_t previous;
    sigemptyset(&handled);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&handled, signal);
    pthread_sigmask(SIG_BLOCK, &handled, &previous);
    Board board{config, MakeNodeTable(config.nodes), -1, {}, {}, {}, {}, {}, false};
    board.skipped.resize(static_cast<std::size_t>(config.nodes));
    board.passThrough = config.passThrough;
    board.signals = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
    if (board.signals < 0) {
        *error = std::string("cannot watch the board's signals (") + std::strerror(errno) + ")";
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (ownLock) ReleaseBoardLock(lock);
        return 1;
    }
    for (const std::string& note : raised) Log(board, kBoardLogNote, note);
    // What killed nodes of an earlier board left behind goes now; what is held is said when met.
    for (int node = 1; !config.runFolder.empty() && node <= config.nodes; ++node) {
        RemoveIfStale(board, node, link::LookAtSocketPath(SocketOf(board, node)));
    }
    Log(board, kBoardLogNote, "The board is up with " + std::to_string(config.nodes) + " nodes");
    if (config.ready) config.ready();
    Serve(board);
    StopNodes(board);
    Log(board, kBoardLogNote, "The board has stopped");
    close(board.signals);
    // A SIGTERM, SIGINT or SIGHUP still pending would end the program the moment the mask is restored.
    for (const timespec none = io::AsTimespec({}); sigtimedwait(&handled, nullptr, &none) > 0;) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (ownLock) ReleaseBoardLock(lock);
    return 0;
}

}  // namespace frundak::console
