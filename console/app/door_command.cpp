// Door mode: a node started by another BBS for one of its callers. The drop file says who the caller
// is, the plan where they are; then the door is a node like the board's own (the sysop on the link in
// the run folder, the page hook, the host log) with the caller's line as the board hands it over.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "app/board_settings.h"
#include "app/commands.h"
#include "app/node_setup.h"
#include "door/door_arguments.h"
#include "door/door_plan.h"
#include "node/link_sysop.h"
#include "node/node.h"
#include "node/stop_signal.h"
#include "terminal/raw_terminal.h"

namespace frundak::console {
namespace {

// The door's own options where the node has the same ones.
void TakeDoorOptions(HostOptions& options, const DoorArguments& door, const DoorPlan& plan) {
    options.configFolder = door.configFolder;
    options.dataFolder = door.dataFolder;
    options.runFolder = door.runFolder;
    options.pluginFile = door.pluginFile;
    options.onPage = door.onPage;
    options.charset = plan.charset;
    options.node = plan.node;
}

// The sysop's chat hours hold for a door's pages too: [hours] of board.ini in the configuration folder.
// A board.ini the door cannot use costs the hours, never the caller's call.
void TakeChatHours(HostOptions& options, HostLog& log) {
    const BoardFileOptions file = ReadBoardFile(options.configFolder + "/" + kBoardFile);
    if (!file.error.empty()) {
        log.Write(kLogError, "Chat hours not taken: " + file.error);
        return;
    }
    const ParsedOptions parsed = ParseOptions(file.args);
    options.hours = parsed.options.hours;
}

struct OpenedLine {
    std::unique_ptr<CallerLine> line;
    std::string error;
};

// What the sysop's node list shows as the caller's address: the caller's own one only where the door
// has the caller's own socket; a decoded stream comes from the board.
std::string AddressOf(const DoorPlan& plan, int fd) {
    if (plan.telnet && plan.connection.kind != ConnectionKind::Stdio) return PeerAddress(fd);
    return plan.drop.bbsSoftware.empty() ? std::string("door") : "door under " + plan.drop.bbsSoftware;
}

// The board's descriptors are ours to close (the board keeps its own), but never to shut down;
// standard input and output stay open for the terminal to be given back.
OpenedLine OpenLine(const DoorPlan& plan) {
    const CallerConnection& connection = plan.connection;
    CallerLineSetup setup{connection.inputFd, connection.outputFd, plan.telnet, true, true};
    if (connection.kind == ConnectionKind::Connect) {
        std::string error;
        const int fd = ConnectLoopback(connection.port, &error);
        if (fd < 0) return {nullptr, error};
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // each echo leaves at once
        setup.inputFd = setup.outputFd = fd;
    } else if (connection.kind == ConnectionKind::Stdio) {
        setup.socket = false;
        setup.closeFds = false;
    }
    return {std::make_unique<CallerLine>(setup, AddressOf(plan, setup.inputFd)), {}};
}

std::optional<std::chrono::seconds> TimeLeft(const DropFile& drop) {
    if (!drop.secondsLeft) return std::nullopt;
    return std::chrono::seconds(*drop.secondsLeft);
}

int Serve(HostOptions& options, NodeSetup& setup, DoorPlan& plan, const DoorEnvironment& environment,
          const std::string& dropFolder, bool page) {
    HostLog& log = *setup.log;
    // The door leaves its stop signals to the node (a lost line), and writes nothing of its own.
    RawTerminal terminal(plan.connection.kind == ConnectionKind::Stdio ? plan.connection.inputFd : -1, -1, {},
                         false);
    OpenedLine opened = OpenLine(plan);
    if (!opened.line) {
        log.Write(kLogError, "Door on node " + std::to_string(plan.node) + ": " + opened.error);
        return Fail("door: " + opened.error);
    }
    std::string error;
    const std::unique_ptr<LinkSysop> sysop =
        OpenLinkSysop(options, plan.node, log, "Door on node " + std::to_string(plan.node), &error);
    if (!sysop) return Fail("door: " + error);
    log.Write(kLogNote, "Door on node " + std::to_string(plan.node) + ": " + plan.dropPath +
                            ", the caller on " + plan.connection.source +
                            (plan.telnet ? ", telnet" : ", decoded"));
    NodeChannels channels(*sysop, log, options.configFolder, options.dataFolder);
    const std::string flagFile =
        environment.sbbsCtrl.empty() ? "" : environment.sbbsCtrl + "/syspage." + std::to_string(plan.node);
    PageAlert alert(PageAlertSettings{plan.node, options.onPage, flagFile}, log);
    HostServices services(
        channels, ServiceSettings{options.configFolder, options.spinNanoseconds, false,
                                  PageEventsFor(*sysop, alert, channels), AwayNoticeFor(options, *sysop)});
    if (setup.plugin.Attach(services.Tables(), services.Platform()) != 0)
        return Fail(options.pluginFile + ": the plug-in refused to attach");
    Node node(channels, services, setup.plugin, plan.charset);
    DoorCall call{std::move(opened.line),
                  plan.drop.callerName,
                  plan.drop.emulation != Emulation::Ascii,
                  plan.charset,
                  page,
                  TimeLeft(plan.drop),
                  environment.UnderSynchronet() ? dropFolder + "/hangup.now" : std::string(),
                  &alert};
    const int code = node.ServeDoor(std::move(call));
    channels.Flush();
    terminal.Restore();
    return code;
}

}  // namespace

int RunDoorCommand(HostOptions options) {
    const ParsedDoorArguments parsed = ParseDoorArguments(options.commandArgs);
    if (!parsed.error.empty()) return Fail("door: " + parsed.error);
    if (parsed.arguments.help) {
        std::cout << kDoorUsage;
        return 0;
    }
    const DoorEnvironment environment = ReadDoorEnvironment();
    // Planned before the node settles in its data folder: the drop file's path is the board's.
    PlannedDoor planned = PlanDoor(parsed.arguments, environment, SystemProbe{}, std::time(nullptr));
    if (!planned.plan) return Fail("door: " + planned.error);
    DoorPlan& plan = *planned.plan;
    std::error_code ignored;
    const std::string dropFolder = std::filesystem::absolute(plan.dropPath, ignored).parent_path().string();
    TakeDoorOptions(options, parsed.arguments, plan);
    NodeSetup setup;
    if (std::string error = SetUpNode(options, setup); !error.empty()) return Fail("door: " + error);
    TakeChatHours(options, *setup.log);
    std::signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();
    return Serve(options, setup, plan, environment, dropFolder, parsed.arguments.page);
}

}  // namespace frundak::console
