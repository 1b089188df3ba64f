#include "board/board.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "io/loop.h"
#include "io/signal_source.h"
#include "link_socket/link_socket.h"
#include "link_socket/node_report.h"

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
// A web caller told the board is restarting: RFC 6455's "service restart".
constexpr uint16_t kWebCloseServiceRestart = 1012;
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

// What the board keeps of a node's call besides its slot: its copy of the caller's connection until the
// node has taken the call, and what the node has said on its report pipe so far.
struct Handover {
    int fd = -1;  // the board's copy of the caller's connection; -1 once the node took the call
    std::optional<WebProtocol> web;
    bool ssh = false;
    link::ReportDecoder report;  // what the node has said on its report pipe
    bool reportEnded = false;
    bool authenticated = false;  // an SSH caller is past the login
};

// What the plug-in file was when it was last checked, to tell when it has changed.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // nanoseconds, of the data and of the inode
    long long changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// A node number whose socket path was found held: what holds it (empty: nothing) and when to look again.
struct Skipped {
    std::optional<link::SocketPathLook> held;
    BoardClock::time_point lookAgain;
};

struct Board {
    explicit Board(const BoardConfig& boardConfig)
        : config(boardConfig), table(MakeNodeTable(boardConfig.nodes)) {}
    const BoardConfig& config;
    NodeTable table;
    io::Loop loop;
    std::vector<Caller> waiting;   // past N, within the busy grace, in the order they came
    std::vector<Caller> leaving;   // told busy; their input is read out so the notice is not reset away
    std::vector<Skipped> skipped;  // by node number - 1
    std::vector<pid_t> busyNodes;  // telling SSH callers past N that every node is busy
    std::vector<std::string> passThrough;  // the options every new node gets: the config's, or reloaded
    std::vector<Handover> handovers;       // by node number - 1
    FileStamp pluginStamp;                 // the plug-in file as last checked
    std::string pluginFault;               // why it fails every call, as last checked; empty: it serves
    std::string fault;                     // what the consoles are told turns callers away; empty: none
    std::string notice;                    // the web side's last word for the consoles (a lock-out)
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
           std::optional<WebProtocol> web = std::nullopt, std::string_view closeReason = "busy",
           uint16_t closeCode = kWebCloseTryAgainLater) {
    Drain(fd);
    // A web caller's page shows the notice, then the connection is closed ("try again later").
    const std::string framed =
        web ? WebSocketMessageFrame(*web, notice) + WebSocketCloseFrame(closeCode, closeReason)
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

// The consoles that watch the run folder list the skipped numbers from board.txt, and show why callers
// are turned away.
void PublishSkipped(const Board& board) {
    link::BoardInfo info = board.config.boardInfo;
    if (info.listen.empty()) return;
    info.fault = board.fault;
    info.notice = board.notice;
    for (std::size_t i = 0; i < board.skipped.size(); ++i) {
        if (!board.skipped[i].held) continue;
        const int node = static_cast<int>(i) + 1;
        const std::string path = SocketOf(board, node);
        info.skipped.push_back({node, path.substr(path.rfind('/') + 1) + " is in the way, " +
                                          link::LookText(*board.skipped[i].held, path)});
    }
    if (!link::WriteBoardInfo(board.config.runFolder, info))
        Log(board, kBoardLogWarning, "Cannot write " + board.config.runFolder + "/" + link::kBoardInfoFile);
}

// Whether a node started as this number can open its socket; a number something else holds is
// logged once (again when what holds it changes) and passed over for a while.
bool NodeNumberUsable(Board& board, int node, BoardClock::time_point now) {
    if (board.config.runFolder.empty()) return true;
    Skipped& skipped = board.skipped[static_cast<std::size_t>(node - 1)];
    if (skipped.held && now < skipped.lookAgain) return false;
    const std::string path = SocketOf(board, node);
    const link::SocketPathLook look = link::LookAtSocketPath(path);
    if (look.state == link::SocketPathState::Free || RemoveIfStale(board, node, look)) {
        if (skipped.held) {
            Log(board, kBoardLogNote, "Node " + std::to_string(node) + " is free again");
            skipped.held.reset();
            PublishSkipped(board);
        }
        return true;
    }
    const bool changed = skipped.held != look;
    if (changed) {
        const std::string held = look.state == link::SocketPathState::Live
                                     ? " (a node left by an earlier board, or another program)"
                                     : "";
        Log(board, kBoardLogWarning,
            "Node " + std::to_string(node) + " skipped: " + path + " is in the way, " +
                link::LookText(look, path) + held + "; callers go to other nodes");
    }
    skipped.held = look;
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

// An SSH caller hears it after the handshake, from a short-lived node of its own that loads no plug-in
// (the busy arguments, or the closed ones). The connection is the node's from then on.
void TellOverSsh(Board& board, int fd, const std::string& address, const std::vector<std::string>& what,
                 const std::string& told) {
    const BoardConfig& config = board.config;
    pid_t pid = -1;
    std::string error = "too many callers are being told";
    if (board.busyNodes.size() < kMostBusyNodes) {
        std::vector<std::string> args =
            NodeArguments(config.programName, config.nodeCommand, 1, config.nodeSocketFd, board.passThrough);
        args.insert(args.end(), config.sshArguments.begin(), config.sshArguments.end());
        args.insert(args.end(), what.begin(), what.end());
        pid = SpawnNode(NodeLaunch{config.program, args, config.nodeSocketFd}, fd, -1, &error);
    }
    close(fd);
    if (pid < 0) {
        Log(board, kBoardLogError,
            "Cannot tell an SSH caller from " + address + " that " + told + ": " + error);
        return;
    }
    board.busyNodes.push_back(pid);
}

void TellBusy(Board& board, const Caller& caller, BoardClock::time_point now) {
    if (caller.ssh) {
        TellOverSsh(board, caller.fd, caller.address, board.config.busyArguments, "every node is busy");
    } else {
        LetGo(board, caller.fd, kEveryNodeBusy, now, caller.web);
    }
    Log(board, kBoardLogNote, "A caller from " + caller.address + " was told every node is busy");
}

// A caller the board still holds whom no node will serve, in the words of their way in.
void TellClosed(Board& board, int fd, const std::string& address, std::optional<WebProtocol> web, bool ssh,
                BoardClock::time_point now) {
    if (ssh) {
        TellOverSsh(board, fd, address, board.config.closedArguments, "the board is closed");
    } else {
        LetGo(board, fd, kBoardClosed, now, web, "closed");
    }
}

// At the board's end: an SSH caller can be told nothing without a handshake, so is only let go.
void TellRestarting(Board& board, int fd, std::optional<WebProtocol> web, bool ssh,
                    BoardClock::time_point now) {
    if (ssh) {
        close(fd);
    } else {
        LetGo(board, fd, kBoardRestarting, now, web, "restarting", kWebCloseServiceRestart);
    }
}

void SetFault(Board& board, std::string fault) {
    if (board.fault == fault) return;
    board.fault = std::move(fault);
    PublishSkipped(board);
}

// The plug-in a new node is given: the value of --plugin in its options (empty: none named).
std::string PluginOf(const std::vector<std::string>& passThrough) {
    const auto named = std::find(passThrough.begin(), passThrough.end(), "--plugin");
    return named != passThrough.end() && named + 1 != passThrough.end() ? *(named + 1) : std::string();
}

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    const auto nanoseconds = [](const timespec& at) { return at.tv_sec * 1'000'000'000LL + at.tv_nsec; };
    return FileStamp{
        true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

// Whether the next node may be started with the plug-in it is given: a file that has changed since it
// was last checked (copied over while the board runs) is checked once now, before any node loads it.
bool PluginServes(Board& board) {
    if (!board.config.pluginFault) return true;
    const std::string path = PluginOf(board.passThrough);
    if (path.empty()) return true;
    const FileStamp stamp = StampOf(path);
    if (stamp == board.pluginStamp) return board.pluginFault.empty();
    board.pluginStamp = stamp;
    const std::string fault = board.config.pluginFault(path);
    if (!fault.empty()) {
        if (fault != board.pluginFault)
            Log(board, kBoardLogError,
                "The plug-in has changed and would fail every call: " + fault +
                    "; callers are told the board is closed for a moment until it is put right");
        SetFault(board, "The plug-in fails: " + fault);
    } else {
        Log(board, kBoardLogNote,
            board.pluginFault.empty() ? "The plug-in " + path + " has changed; new calls use it"
                                      : "The plug-in " + path + " serves calls again");
        SetFault(board, "");
    }
    board.pluginFault = fault;
    return fault.empty();
}

void StartNode(Board& board, const Caller& caller, int node, BoardClock::time_point now) {
    const BoardConfig& config = board.config;
    if (!PluginServes(board)) {
        TellClosed(board, caller.fd, caller.address, caller.web, caller.ssh, now);
        Log(board, kBoardLogNote,
            "A caller from " + caller.address + " was told the board is closed: the plug-in fails");
        return;
    }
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
    TakeSlotOf(board.table, node, pid, caller.address, now);
    NodeSlot* slot = FindSlot(board.table, node);
    slot->report = report[0];
    slot->ssh = caller.ssh;
    // Kept until the node reports that it took the call; without a report pipe it never could.
    Handover& handover = board.handovers[static_cast<std::size_t>(node - 1)];
    handover = Handover{caller.fd, caller.web, caller.ssh, {}, false, false};
    if (report[0] < 0) {
        close(caller.fd);
        handover.fd = -1;
    }
    Log(board, kBoardLogNote,
        "Node " + std::to_string(node) + ": " +
            (caller.web   ? "web call"
             : caller.ssh ? "SSH call"
                          : "call") +
            " from " + caller.address + " (pid " + std::to_string(pid) + ")");
}

Handover& HandoverOf(Board& board, const NodeSlot& slot) {
    return board.handovers[static_cast<std::size_t>(slot.node - 1)];
}

// What the node has told of its call on its report pipe so far (link_socket/node_report.h).
void TakeReport(Board& board, NodeSlot& slot) {
    Handover& handover = HandoverOf(board, slot);
    if (slot.report < 0 || handover.reportEnded) return;
    std::vector<link::NodeReport> reports;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(slot.report, buffer, sizeof buffer);
        if (got > 0) {
            handover.report.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), reports);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) handover.reportEnded = true;
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    for (link::NodeReport& report : reports) {
        if (report.kind == link::ReportKind::Took && handover.fd >= 0) {
            close(handover.fd);
            handover.fd = -1;
            SetFault(board, "");
        } else if (report.kind == link::ReportKind::Authenticated) {
            handover.authenticated = true;
        } else if (report.kind == link::ReportKind::Caller) {
            slot.caller = std::move(report.callerName);
        }
    }
}

// The last of the report, once the node has ended.
void ReadReport(Board& board, NodeSlot& slot) {
    TakeReport(board, slot);
    if (slot.report >= 0) close(slot.report);
    slot.report = -1;
}

void ReapBusyNodes(Board& board) {
    std::erase_if(board.busyNodes, [](pid_t pid) {
        const pid_t got = io::WaitChild(pid, nullptr, WNOHANG);
        return got == pid || (got < 0 && errno == ECHILD);
    });
}

// A reaped node's call: its end logged, and a caller the node never took told why by the board.
void EndNodeCall(Board& board, NodeSlot& slot, int status, BoardClock::time_point now) {
    ReadReport(board, slot);
    Handover& handover = HandoverOf(board, slot);
    const std::optional<EndedCall> ended = FreeSlot(board.table, slot.pid, status, now);
    if (!ended) return;
    Log(board, EndedInFault(status, ended->stopping) ? kBoardLogError : kBoardLogNote, EndOfCallLine(*ended));
    if (handover.fd >= 0) {
        const std::string why = EndReason(status, ended->stopping);
        if (ended->stopping) {
            TellRestarting(board, handover.fd, handover.web, handover.ssh, now);
        } else {
            TellClosed(board, handover.fd, ended->address, handover.web, handover.ssh, now);
            Log(board, kBoardLogError,
                "Node " + std::to_string(ended->node) + " ended before it took its call (" + why +
                    "): the caller from " + ended->address + " was told the board is closed for a moment");
            SetFault(board, "Node " + std::to_string(ended->node) + " ended before it took its call: " + why);
        }
        handover.fd = -1;
    }
    // A node that died by a signal could not remove its socket.
    if (WIFSIGNALED(status) && !board.config.runFolder.empty()) {
        RemoveIfStale(board, ended->node, link::LookAtSocketPath(SocketOf(board, ended->node)));
    }
}

void Reap(Board& board, BoardClock::time_point now) {
    ReapBusyNodes(board);
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        int status = 0;
        const pid_t got = io::WaitChild(slot.pid, &status, WNOHANG);
        if (got == slot.pid) EndNodeCall(board, slot, status, now);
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

// An SSH node tells the board on its report pipe once its caller is in.
bool LoggedIn(Board& board, NodeSlot& slot) {
    TakeReport(board, slot);
    return slot.report < 0 || HandoverOf(board, slot).authenticated;
}

int NotLoggedInFrom(Board& board, const std::string& address) {
    int count = 0;
    for (NodeSlot& slot : board.table.slots) {
        if (slot.running && slot.ssh && slot.address == address && !LoggedIn(board, slot)) ++count;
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
void ReadWaiting(Board& board, std::span<const pollfd> got) {
    std::vector<Caller> still;
    for (std::size_t i = 0; i < board.waiting.size(); ++i) {
        const Caller& caller = board.waiting[i];
        if (i < got.size() && got[i].fd == caller.fd && got[i].revents != 0) {
            Log(board, kBoardLogNote,
                "A caller from " + caller.address + " hung up while waiting for a node");
            close(caller.fd);
        } else {
            still.push_back(caller);
        }
    }
    board.waiting = std::move(still);
}

void ReadLeaving(Board& board, std::span<const pollfd> got, BoardClock::time_point now) {
    std::vector<Caller> still;
    for (std::size_t i = 0; i < board.leaving.size(); ++i) {
        Caller& caller = board.leaving[i];
        char scratch[4096];
        bool gone = now >= caller.until;
        if (!gone && i < got.size() && got[i].fd == caller.fd && got[i].revents != 0) {
            const ssize_t count = recv(caller.fd, scratch, sizeof scratch, MSG_DONTWAIT);
            gone = count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR);
        }
        if (gone) {
            close(caller.fd);
        } else {
            still.push_back(caller);
        }
    }
    board.leaving = std::move(still);
}

// The signals of the board: SIGTERM and SIGINT stop it, SIGHUP stops it too when its terminal has gone
// and reloads it otherwise, SIGCHLD only ends the sleep (each turn reaps).
void OnSignal(Board& board, int signal) {
    if (signal == SIGTERM || signal == SIGINT) board.stop = true;
    if (signal == SIGHUP && board.config.hangUpEnds && !board.stop) {
        Log(board, kBoardLogNote, "The board's terminal hung up (SIGHUP): stopping the board");
        board.stop = true;
    } else if (signal == SIGHUP && !board.config.hangUpEnds) {
        Log(board, kBoardLogNote, "SIGHUP: reloading the configuration for new calls");
        if (board.config.reload) {
            if (auto passThrough = board.config.reload()) board.passThrough = std::move(*passThrough);
        }
    }
}

// The longest the board sleeps with nothing due: it needs no wake-up of its own, so this only bounds
// the sleep (callers come as input, children's ends as SIGCHLD on the signal source).
constexpr auto kLongestSleep = std::chrono::hours(24);

// The board's sources besides the signals and the web side, each a small view of the board: a
// listener; the callers in line (a hang-up only, and their wait's end, or a node number passed over
// coming up for another look while they wait); the callers being let go; the report pipes of the
// nodes that have not taken their call yet (one slot a node). After the signals, a source finds the
// board stopping and does nothing more.
struct ListenerSource : io::Source {
    ListenerSource(Board& boardRef, int fdValue, bool sshValue)
        : board(boardRef), fd(fdValue), ssh(sshValue) {}
    void Want(io::Wants& wants) override { wants.Watch(fd, POLLIN); }
    void Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) override {
        if (!board.stop && got[0].revents != 0) AcceptAll(board, fd, ssh);
    }
    Board& board;
    int fd;
    bool ssh;
};

struct WaitingSource : io::Source {
    explicit WaitingSource(Board& boardRef) : board(boardRef) {}
    void Want(io::Wants& wants) override {
        for (const Caller& caller : board.waiting) {
            wants.Watch(caller.fd, POLLRDHUP);
            wants.Due(caller.until);
        }
        for (std::size_t i = 0; !board.waiting.empty() && i < board.skipped.size(); ++i) {
            if (board.skipped[i].held) wants.Due(board.skipped[i].lookAgain);
        }
    }
    // A wait's end or a number's new look is the next turn's (ServeWaiting, before each sleep).
    void Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) override {
        if (!board.stop) ReadWaiting(board, got);
    }
    Board& board;
};

struct LeavingSource : io::Source {
    explicit LeavingSource(Board& boardRef) : board(boardRef) {}
    void Want(io::Wants& wants) override {
        for (const Caller& caller : board.leaving) {
            wants.Watch(caller.fd, POLLIN);
            wants.Due(caller.until);
        }
    }
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override {
        ReadLeaving(board, got, now);
    }
    Board& board;
};

struct ReportsSource : io::Source {
    explicit ReportsSource(Board& boardRef) : board(boardRef) {}
    void Want(io::Wants& wants) override {
        for (const NodeSlot& slot : board.table.slots) {
            const Handover& handover = board.handovers[static_cast<std::size_t>(slot.node - 1)];
            const bool awaited =
                slot.running && slot.report >= 0 && handover.fd >= 0 && !handover.reportEnded;
            wants.Watch(awaited ? slot.report : -1, POLLIN);
        }
    }
    void Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) override {
        for (std::size_t i = 0; !board.stop && i < board.table.slots.size() && i < got.size(); ++i) {
            if (got[i].revents != 0) TakeReport(board, board.table.slots[i]);
        }
    }
    Board& board;
};

// The sources of the loop, in the order they are served: the signals (added by RunBoard), the callers
// in line, the callers being let go, the telnet and SSH listeners, the report pipes, then the web side,
// whose upgraded calls are answered as telnet calls are.
void Serve(Board& board) {
    WaitingSource waiting(board);
    LeavingSource leaving(board);
    ListenerSource telnet(board, board.config.listenFd, false);
    ListenerSource ssh(board, board.config.sshListenFd, true);
    ReportsSource reports(board);
    for (io::Source* source : std::initializer_list<io::Source*>{&waiting, &leaving, &telnet, &ssh, &reports})
        board.loop.Add(*source);
    WebGate* web = board.config.web;
    if (web != nullptr) {
        web->OnCall([&board](WebCall call) {
            if (!board.stop)
                Answer(board, Caller{call.fd, call.address, {}, call.protocol}, BoardClock::now());
        });
        for (io::Source* source : web->Sources()) board.loop.Add(*source);
    }
    while (!board.stop) {
        const BoardClock::time_point now = BoardClock::now();
        Reap(board, now);
        ServeWaiting(board, now);
        if (board.loop.Turn(kLongestSleep) < 0) {
            Log(board, kBoardLogError, std::string("The board's loop failed: ") + std::strerror(errno));
            break;
        }
        // A sysop's login locked out is told on the consoles' bottom row.
        if (web == nullptr) continue;
        if (std::optional<std::string> notice = web->TakeConsoleNotice()) {
            board.notice = std::move(*notice);
            PublishSkipped(board);
        }
    }
    for (io::Source* source : std::initializer_list<io::Source*>{&waiting, &leaving, &telnet, &ssh, &reports})
        board.loop.Remove(*source);
    if (web != nullptr) {
        // The sysop's consoles stay on the loop while the nodes stop: each is told, and ends on its own.
        for (io::Source* source : web->Sources()) {
            if (source != web->ConsolesSource()) board.loop.Remove(*source);
        }
        web->OnCall(nullptr);
        web->Stop();
    }
}

// The callers told at the end read their notice before the board closes on them: until each has hung
// up, or for the leaving patience at most.
void LetTheLastGo(Board& board) {
    const BoardClock::time_point deadline = BoardClock::now() + kLeavingPatience;
    LeavingSource leaving(board);
    board.loop.Add(leaving);
    while (!board.leaving.empty() && BoardClock::now() < deadline) {
        if (board.loop.Turn(deadline - BoardClock::now()) < 0) break;
    }
    board.loop.Remove(leaving);
    for (const Caller& caller : board.leaving) close(caller.fd);
    board.leaving.clear();
}

// The nodes are asked to end (each saves what its caller was writing and tells its caller the board is
// restarting), given stopPatience, and then killed; every one is reaped and its call logged. The loop
// holds the signals and the sysop page's consoles (told the board stops, Serve) meanwhile: a child's end
// wakes it, and the consoles are waited for within the same patience.
void StopNodes(Board& board) {
    const BoardClock::time_point now = BoardClock::now();
    for (const Caller& caller : board.leaving) close(caller.fd);
    board.leaving.clear();
    for (const Caller& caller : board.waiting) TellRestarting(board, caller.fd, caller.web, caller.ssh, now);
    board.waiting.clear();
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        slot.stopping = true;
        kill(slot.pid, SIGTERM);
    }
    for (const pid_t pid : board.busyNodes) kill(pid, SIGKILL);  // they have nothing to save
    const BoardClock::time_point deadline = now + board.config.stopPatience;
    WebGate* web = board.config.web;
    const auto consolesRunning = [web] { return web != nullptr && !web->Stopped(); };
    for (Reap(board, now); RunningCount(board.table) > 0 || consolesRunning();
         Reap(board, BoardClock::now())) {
        const BoardClock::time_point at = BoardClock::now();
        if (at >= deadline || board.loop.Turn(deadline - at) < 0) break;
    }
    if (web != nullptr && web->ConsolesSource() != nullptr) board.loop.Remove(*web->ConsolesSource());
    for (NodeSlot& slot : board.table.slots) {
        if (!slot.running) continue;
        Log(board, kBoardLogError, "Node " + std::to_string(slot.node) + " did not stop; killing it");
        kill(slot.pid, SIGKILL);
        int status = 0;
        io::WaitChild(slot.pid, &status);
        EndNodeCall(board, slot, status, BoardClock::now());
    }
    for (const pid_t pid : board.busyNodes) io::WaitChild(pid);
    board.busyNodes.clear();
    LetTheLastGo(board);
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
    // Besides callers in line and leaving, each node's caller until the node takes the call.
    const int held = config.nodes + static_cast<int>(kMostWaiting + kMostLeaving);
    if (*error = FitBoardLimits(config.nodes, held, &raised); !error->empty()) {
        if (ownLock) ReleaseBoardLock(lock);
        return 1;
    }

    Board board(config);
    board.skipped.resize(static_cast<std::size_t>(config.nodes));
    board.handovers.resize(static_cast<std::size_t>(config.nodes));
    board.passThrough = config.passThrough;
    // The plug-in was checked as the board started; only a change from here on is checked again.
    if (config.pluginFault) board.pluginStamp = StampOf(PluginOf(board.passThrough));
    // Blocked from here on, and given back (none left pending) when the board has stopped.
    io::SignalSource signals({SIGCHLD, SIGTERM, SIGINT, SIGHUP},
                             [&board](int signal) { OnSignal(board, signal); });
    if (!signals.Open()) {
        *error = std::string("cannot watch the board's signals (") + std::strerror(errno) + ")";
        if (ownLock) ReleaseBoardLock(lock);
        return 1;
    }
    board.loop.Add(signals);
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
    board.loop.Remove(signals);
    if (ownLock) ReleaseBoardLock(lock);
    return 0;
}

}  // namespace frundak::console
