// A node process: one call of the board on the socket it was handed, the sysop on the link; and the
// local run, the plug-in once with the sysop alone on this terminal.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "app/commands.h"
#include "app/node_setup.h"
#include "link/node_exit.h"
#include "node/chat_record.h"
#include "node/link_sysop.h"
#include "node/local_console.h"
#include "node/node.h"
#include "node/node_channels.h"
#include "node/page_alert.h"
#include "node/services.h"
#include "node/stop_signal.h"
#include "node/terminal_sysop.h"
#include "node/web_socket_transport.h"

namespace frundak::console {

namespace {

// Plain text on the raw line: nothing of the node's line (telnet, the code page) is set up yet.
constexpr char kBoardClosed[] = "\r\nThe board is closed for a moment. Please call again soon.\r\n";

// A node that cannot serve its call tells the caller so rather than hanging up in silence, and the
// log (and the board's output) why.
int TurnAway(const HostOptions& options, HostLog* log, const std::string& why) {
    if (options.socketFd >= 0)
        (void)!send(options.socketFd, kBoardClosed, sizeof kBoardClosed - 1, MSG_NOSIGNAL);
    if (log != nullptr) log->Write(kLogError, "The caller was told the board is closed: " + why);
    return Fail(why);
}

}  // namespace

int RunNodeCommand(HostOptions options) {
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
    const std::unique_ptr<LinkSysop> sysop =
        OpenLinkSysop(options, options.node, log, "Node " + std::to_string(options.node), &error);
    if (!sysop) return TurnAway(options, &log, error);
    NodeChannels channels(*sysop, log, options.configFolder, options.dataFolder);
    channels.SetSpareFolder(options.runFolder);
    PageAlert alert(PageAlertSettings{options.node, options.onPage, {}}, log);
    channels.Watch(&alert);
    ChatRecord record(ChatRecordSettings{options.dataFolder, options.node}, channels);
    ServiceSettings settings{
        options.configFolder, options.spinNanoseconds,       false, PageEventsFor(*sysop, alert, channels),
        setup.sampleFolder,   AwayNoticeFor(options, *sysop)};
    if (options.transcripts) settings.chat = ChatEventsFor(record);
    HostServices services(channels, std::move(settings));
    if (setup.plugin.Attach(services.Tables(), services.Platform()) != 0)
        return TurnAway(options, &log, options.pluginFile + ": the plug-in refused to attach");
    Node node(channels, services, setup.plugin, options.charset);
    node.SetIdleLimits(
        IdleLimits{std::chrono::seconds(options.idleLogin), std::chrono::seconds(options.idle)});
    if (options.reportFd >= 0) {
        fcntl(options.reportFd, F_SETFD, FD_CLOEXEC);  // the transfer program is no node
        node.OnLogin([fd = options.reportFd](const std::string& name) {
            const std::string line = "caller " + name + "\n";
            (void)!write(fd, line.data(), line.size());  // a line this short goes in whole, never blocks long
        });
    }
    IncomingCall call{options.socketFd,
                      options.callerAddress.empty() ? PeerAddress(options.socketFd) : options.callerAddress};
    if (const std::optional<WebProtocol> web = WebProtocolNamed(options.webCall)) {
        call.transport = [protocol = *web](int fd) {
            return std::make_unique<WebSocketTransport>(fd, protocol);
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
    NodeChannels channels(sysop, log, options.configFolder, options.dataFolder);
    if (const int rows = console.Rows(); rows > 0 && rows < 25) {
        channels.Status().Disable();
        log.Write(kLogNote, "The console has " + std::to_string(rows) + " rows: no status line on row 25");
    }
    HostServices services(
        channels,
        ServiceSettings{options.configFolder, options.spinNanoseconds, true, {}, setup.sampleFolder});
    if (setup.plugin.Attach(services.Tables(), services.Platform()) != 0) {
        console.Restore();
        return Fail(options.pluginFile + ": the plug-in refused to attach");
    }
    Node node(channels, services, setup.plugin, options.charset);
    const int code = node.RunLocal(options.localParameter);
    channels.Flush();
    console.Restore();
    return code;
}

}  // namespace frundak::console
