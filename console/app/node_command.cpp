// A node process: one call of the board on the socket it was handed, the sysop on the link; and the
// local run, the plug-in once with the sysop alone on this terminal.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "app/commands.h"
#include "app/node_runtime.h"
#include "app/node_setup.h"
#include "app/ssh_module.h"
#include "app/ssh_sysop.h"
#include "board/board.h"
#include "io/loop.h"
#include "link_socket/node_exit.h"
#include "link_socket/node_report.h"
#include "node/chat_record.h"
#include "node/link_sysop.h"
#include "node/local_console.h"
#include "node/node.h"
#include "node/node_channels.h"
#include "node/page_alert.h"
#include "node/services.h"
#include "node/ssh_console.h"
#include "node/stop_signal.h"
#include "node/terminal_sysop.h"
#include "transport/stream_transport.h"
#include "transport/telnet_transport.h"
#include "transport/web_socket_transport.h"

namespace frundak::console {
namespace {

constexpr auto kBusyPatience = std::chrono::seconds(30);  // the handshake's limit and some to say it

// The node tells the board on its report pipe once an SSH caller is past authentication: until then
// the call counts against the caller's address as one not yet logged in.
SshSettings SshSettingsFor(const HostOptions& options, HostLog* log) {
    SshSettings settings;
    settings.dataFolder = options.dataFolder;
    settings.legacy = options.sshLegacy;
    if (log != nullptr) settings.log = [log](std::string_view text) { log->Write(kLogNote, text); };
    if (options.reportFd >= 0) {
        settings.authenticated = [fd = options.reportFd] {
            (void)link::SendReport(fd, {link::ReportKind::Authenticated, {}});
        };
    }
    return settings;
}

std::unique_ptr<Transport> OpenTransport(const HostOptions& options, HostLog* log, std::string* error) {
    if (options.ssh) {
        SshSettings settings = SshSettingsFor(options, log);
        // A busy call only hears that every node is busy: no key of the sysop's changes that.
        if (log != nullptr) settings.sysopKeys = SysopKeysFor(options, *log);
        return AcceptSsh(options.socketFd, settings, error);
    }
    return std::make_unique<TelnetTransport>(
        std::make_unique<StreamTransport>(StreamSetup{options.socketFd, options.socketFd, true, true}));
}

// The busy call's line on a loop of its own: what comes is read (and dropped), its output sent.
struct BusyLine : io::Source {
    explicit BusyLine(CallerLine& lineRef) : line(lineRef) {}
    void Want(io::Wants& wants) override { line.Want(wants, true); }
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override {
        const short in = got[0].revents;
        const short out = got[1].fd >= 0 ? got[1].revents : in;
        if (((in & (POLLIN | POLLERR | POLLHUP)) != 0 || line.InputWaiting()) && !line.Receive(now, keys))
            up = false;
        keys.clear();
        if (up && (out & (POLLOUT | POLLERR | POLLHUP)) != 0 && !line.Send(true)) up = false;
    }
    CallerLine& line;
    std::vector<NodeKey> keys;
    bool up = true;
};

// A caller past the board's nodes on a way in that needs a handshake first (SSH): the handshake, the
// busy notice (or, with --closed, that the board is closed for a moment), and the end. No plug-in, no
// sysop link, no log of its own: the board logs the call.
int RunBusyCall(const HostOptions& options) {
    std::string error;
    std::unique_ptr<Transport> transport = OpenTransport(options, nullptr, &error);
    if (!transport) return Fail(error);
    CallerLine line(std::move(transport), {});
    BusyLine source(line);
    io::Loop loop;
    loop.Add(source);
    const auto end = KeyClock::now() + kBusyPatience;
    bool said = false;
    while (source.up && KeyClock::now() < end) {
        if (!said && line.Connection().Carrier()) {
            line.QueueUncoded(options.closed ? kBoardClosed : kEveryNodeBusy);
            said = true;
        }
        if (!line.Send() || (said && !line.WantsWrite())) break;
        if (loop.Turn(end - KeyClock::now()) < 0) break;
        line.SettleKeys(loop.Now(), source.keys);
        source.keys.clear();
    }
    // The goodbye in the transport's protocol, and a moment for the peer's answer.
    if (source.up && line.BeginClose()) {
        const auto until = KeyClock::now() + kCloseWait;
        while (source.up && KeyClock::now() < until && loop.Turn(until - KeyClock::now()) >= 0) {
        }
    }
    loop.Remove(source);
    return kNodeExitLostLine;
}

}  // namespace

namespace {

// The node tells the board it takes the call before it says a word to the caller: until then the board
// holds the connection too, and tells the caller itself when the node ends first.
void ReportTook(const HostOptions& options) {
    if (options.reportFd >= 0) (void)link::SendReport(options.reportFd, {link::ReportKind::Took, {}});
}

// A node that cannot serve its call tells the caller so rather than hanging up in silence, and the
// log (and the board's output) why. A telnet caller is told here, in plain text on the raw line
// (nothing of the node's line is set up yet); an SSH or WebSocket peer would take it for a broken
// protocol, so the board tells those in their own.
int TurnAway(const HostOptions& options, HostLog* log, const std::string& why) {
    if (options.socketFd >= 0 && !options.ssh && options.webCall.empty()) {
        ReportTook(options);
        (void)!send(options.socketFd, kBoardClosed, sizeof kBoardClosed - 1, MSG_NOSIGNAL);
    }
    if (log != nullptr) log->Write(kLogError, "The caller was told the board is closed: " + why);
    return Fail(why);
}

}  // namespace

int RunNodeCommand(HostOptions options) {
    if (options.busy) return RunBusyCall(options);
    NodeSetup setup;
    if (std::string error = SetUpNode(options, setup); !error.empty()) {
        return TurnAway(options, setup.log.get(), error);
    }
    HostLog& log = *setup.log;
    std::signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();
    const int one = 1;
    setsockopt(options.socketFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each echo leaves at once
    std::string error;
    const NodeRuntimeSettings settings{options.node, false, {}, options.transcripts};
    LinkedRuntime linked =
        OpenLinkedRuntime(options, setup, settings, "Node " + std::to_string(options.node), &error);
    if (!linked.runtime) return TurnAway(options, &log, error);
    NodeRuntime& runtime = *linked.runtime;
    if (error = runtime.AttachPlugin(); !error.empty()) return TurnAway(options, &log, error);
    ReportTook(options);
    // An SSH call is taken as far as its login first: one of the sysop's keys gets the console, and the
    // node lets go of what it had ready for a caller (its socket goes from the consoles' lists).
    std::unique_ptr<Transport> ssh;
    if (options.ssh) {
        ssh = OpenTransport(options, &log, &error);
        if (!ssh) return TurnAway(options, &log, error);
        if (AwaitSysopLogin(*ssh, [&ssh] { return SshLoginOf(*ssh); })) {
            linked.runtime.reset();  // before the link it uses
            linked.sysop.reset();
            return ServeSysopConsole(options, log, *ssh);
        }
    }
    Node node(runtime.Channels(), runtime.Services(), setup.plugin, options.charset);
    node.SetIdleLimits(
        IdleLimits{std::chrono::seconds(options.idleLogin), std::chrono::seconds(options.idle)});
    if (options.reportFd >= 0) {
        fcntl(options.reportFd, F_SETFD, FD_CLOEXEC);  // the transfer program is no node
        node.OnLogin([fd = options.reportFd](const std::string& name) {
            (void)link::SendReport(fd,
                                   {link::ReportKind::Caller, name});  // short: in whole, never blocks long
        });
    }
    IncomingCall call{options.socketFd,
                      options.callerAddress.empty() ? PeerAddress(options.socketFd) : options.callerAddress,
                      {}};
    if (ssh) {
        call.transport = [&ssh] { return std::move(ssh); };
    } else if (const std::optional<WebProtocol> web = WebProtocolNamed(options.webCall)) {
        call.transport = [fd = options.socketFd, protocol = *web] {
            return MakeWebTransport(fd, protocol, &StopRequested);
        };
    }
    return node.ServeCall(call);
}

int RunLocalCommand(HostOptions options) {
    // The sysop's screen and keyboard are this terminal: without one the chat would go into a pipe.
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
        return Fail("--local: the chat runs on a terminal (standard input and output), and none is here");
    NodeSetup setup;
    if (std::string error = SetUpNode(options, setup); !error.empty()) return Fail(error);
    HostLog& log = *setup.log;
    std::signal(SIGPIPE, SIG_IGN);
    LocalConsole console(STDIN_FILENO, STDOUT_FILENO);
    TerminalSysop sysop(console);
    NodeRuntime runtime(options, setup, sysop, nullptr, NodeRuntimeSettings{0, true, {}, false});
    NodeChannels& channels = runtime.Channels();
    if (const int rows = console.Rows(); rows > 0 && rows < 25) {
        channels.Status().Disable();
        log.Write(kLogNote, "The console has " + std::to_string(rows) + " rows: no status line on row 25");
    }
    if (std::string error = runtime.AttachPlugin(); !error.empty()) {
        console.Restore();
        return Fail(error);
    }
    Node node(channels, runtime.Services(), setup.plugin, options.charset);
    const int code = node.RunLocal(options.localParameter);
    channels.Flush();
    console.Restore();
    return code;
}

}  // namespace frundak::console
