// Door mode: a node started by another BBS for one of its callers. The drop file says who the caller
// is, the plan where they are; then the door is a node like the board's own (the sysop on the link in
// the run folder, the page hook, the host log) with the caller's line as the board hands it over.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "app/board_settings.h"
#include "app/commands.h"
#include "app/data_folder.h"
#include "app/node_runtime.h"
#include "app/node_setup.h"
#include "app/paths.h"
#include "door/door_arguments.h"
#include "door/door_plan.h"
#include "node/link_sysop.h"
#include "node/node.h"
#include "node/stop_signal.h"
#include "process/parent_process.h"
#include "terminal/raw_terminal.h"

namespace frundak::console {
namespace {

// What the caller reads when the door cannot start: no path, no descriptor, nothing of the sysop's.
constexpr char kCallerNotice[] = "\r\nThe sysop's chat cannot start just now: back to the board.\r\n";

bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A terminal, a socket or a pipe: what a board hands a caller over as (never /dev/null or a file).
bool IsLine(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    return isatty(fd) != 0 || S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode);
}

// Where the caller reads, as far as the door knows before it runs: the plan's line, else the socket
// named on the command line, else standard output when it is a line; -1 when it cannot tell (or the
// door would have to connect first).
int CallerOutput(const DoorArguments& arguments, const DoorPlan* plan) {
    if (plan != nullptr)
        return plan->connection.kind == ConnectionKind::Connect ? -1 : plan->connection.outputFd;
    if (arguments.socketFd) return *arguments.socketFd;
    if (arguments.connectPort) return -1;
    return IsLine(STDOUT_FILENO) ? STDOUT_FILENO : -1;
}

// The refusal of a door that has no host log: a file of its own in the user's run-time folder, else in
// the temporary folder under the user's number. Opened without following a link and taken only when it
// is this user's own regular file: the temporary folder is everybody's.
std::string FallbackLogPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime != nullptr && *runtime == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == geteuid())
        return std::string(runtime) + "/frundak-door.log";
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
    return folder + "/frundak-door-" + std::to_string(geteuid()) + ".log";
}

bool WriteFallbackLog(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat info {};
    const std::string line = FormatLogLine(std::time(nullptr), kLogError, text) + "\n";
    const bool own = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
    const bool written = own && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
    return written;
}

// The host log of a door that has none yet: in its data folder, made as the node would make it.
std::unique_ptr<HostLog> OpenRefusalLog(const HostOptions& options) {
    HostOptions settled = options;
    std::string error;
    if (!SettleDataFolder(settled).empty()) return nullptr;
    const bool service = std::getenv("STATE_DIRECTORY") != nullptr;
    if (!MakeFolder(settled.dataFolder, DataModesFor(service).folder, &error)) return nullptr;
    SecureDataFolder(settled.dataFolder, service);
    return OpenHostLog(settled, &error);
}

// A door that cannot start tells the sysop why in the host log (made for it in the data folder when
// there is none yet), else in the system log and a file of its own (FallbackLogPath), and on standard
// error unless that is the caller's line (a board that hands its caller over as standard I/O puts
// standard error on the same pty); the caller, where the door knows their line, gets one plain line.
// Exit code 1.
int FailDoor(const std::string& error, const HostOptions& options, HostLog* log, int callerFd) {
    std::unique_ptr<HostLog> ownLog;
    if (log == nullptr) {
        ownLog = OpenRefusalLog(options);
        log = ownLog.get();
    }
    const std::string text = "The door did not start: " + error;
    if (log == nullptr || !log->Write(kLogError, text)) {
        syslog(LOG_ERR, "frundak-host door: %s", error.c_str());
        WriteFallbackLog(FallbackLogPath(), text);
    }
    if (callerFd >= 0) (void)!write(callerFd, kCallerNotice, sizeof kCallerNotice - 1);
    const bool stderrIsCaller = callerFd >= 0 && SameFile(STDERR_FILENO, callerFd);
    if (!stderrIsCaller) return Fail("door: " + error);
    return 1;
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

// What the drop file says of the caller's connection, where it says it: DOOR32.SYS line 1 and
// BBSDEV.DRP line 2, and the local console's "COM0" in DOOR.SYS and DORINFO (their other ports are what
// boards write for every caller).
std::string ConnectionWord(const DropFile& drop) {
    const bool named = drop.format == DropFormat::Door32 || drop.format == DropFormat::Bbsdev;
    switch (drop.commType) {
        case CommType::Telnet:
            return "telnet";
        case CommType::Local:
            return "local";
        case CommType::Serial:
            return named ? "serial" : "";
        case CommType::Stdio:
            return "stdio";
        case CommType::Socket:
            return "socket";
        case CommType::Unknown:
            break;
    }
    return {};
}

// What the sysop's node list shows as the caller's address: the caller's own one only where the door
// has the caller's own socket; a decoded stream comes from the board, and the list says what the drop
// file calls it first ("telnet door under Magicka 0.15"), so that it survives the column's width.
std::string AddressOf(const DoorPlan& plan, int fd) {
    if (plan.telnet && plan.connection.kind != ConnectionKind::Stdio) return PeerAddress(fd);
    const std::string word = ConnectionWord(plan.drop);
    const std::string& board = plan.drop.bbsSoftware.empty() ? plan.drop.bbsName : plan.drop.bbsSoftware;
    return (word.empty() ? std::string("door") : word + " door") + (board.empty() ? "" : " under " + board);
}

// The board's descriptors are ours to close (the board keeps its own), but never to shut down;
// standard input and output stay open for the terminal to be given back.
OpenedLine OpenLine(const DoorPlan& plan) {
    const CallerConnection& connection = plan.connection;
    CallerLineSetup setup{connection.inputFd, connection.outputFd, plan.telnet, true, true, plan.blankIac};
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
          const std::string& dropFolder, bool page, const BoardProcess& board) {
    HostLog& log = *setup.log;
    const int callerFd = CallerOutput({}, &plan);
    // The door leaves its stop signals to the node (a lost line), and writes nothing of its own.
    RawTerminal terminal(plan.connection.kind == ConnectionKind::Stdio ? plan.connection.inputFd : -1, -1, {},
                         false);
    OpenedLine opened = OpenLine(plan);
    if (!opened.line)
        return FailDoor("node " + std::to_string(plan.node) + ": " + opened.error, options, &log, -1);
    std::string error;
    const std::string flagFile =
        environment.sbbsCtrl.empty() ? "" : environment.sbbsCtrl + "/syspage." + std::to_string(plan.node);
    LinkedRuntime linked =
        OpenLinkedRuntime(options, setup, NodeRuntimeSettings{plan.node, false, flagFile, false},
                          "Door on node " + std::to_string(plan.node), &error);
    if (!linked.runtime) {
        terminal.Restore();
        return FailDoor("node " + std::to_string(plan.node) + ": " + error, options, &log, callerFd);
    }
    NodeRuntime& runtime = *linked.runtime;
    log.Write(kLogNote, "Door on node " + std::to_string(plan.node) + ": " + plan.dropPath +
                            ", the caller on " + plan.connection.source +
                            (plan.telnet ? ", telnet" : ", decoded"));
    if (error = runtime.AttachPlugin(); !error.empty()) {
        terminal.Restore();
        return FailDoor(error, options, &log, callerFd);
    }
    NodeChannels& channels = runtime.Channels();
    Node node(channels, runtime.Services(), setup.plugin, plan.charset);
    DoorCall call{std::move(opened.line),
                  plan.drop.callerName,
                  plan.drop.emulation != Emulation::Ascii,
                  plan.charset,
                  page,
                  TimeLeft(plan.drop),
                  environment.UnderSynchronet() ? dropFolder + "/hangup.now" : std::string(),
                  runtime.Alert(),
                  &board};
    const int code = node.ServeDoor(std::move(call));
    channels.Flush();
    terminal.Restore();
    return code;
}

// Who started the door, for the log: the board, and the shells between where there are any.
std::string BoardText(const BoardProcess& board) {
    std::string text = "process " + std::to_string(board.Pid());
    if (!board.Name().empty()) text += ", " + board.Name();
    if (board.ShellsBetween() > 0)
        text += ", behind " + std::to_string(board.ShellsBetween()) +
                (board.ShellsBetween() == 1 ? " shell" : " shells");
    return text;
}

}  // namespace

int RunDoorCommand(HostOptions options) {
    // The board that started the door: when it ends (a board that cuts its caller at its own time
    // limit and exits), the kernel sends SIGHUP, which ends the call as a lost line does. It may be
    // gone already before the request is made: then the parent has changed. A board that starts its
    // doors through a shell leaves the shell as the parent, which outlives it: the board itself is
    // watched past the shell (BoardProcess) while the call runs.
    const pid_t parent = getppid();
    CatchStopSignals();
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    const bool parentGone = getppid() != parent;
    const BoardProcess board;
    const ParsedDoorArguments parsed = ParseDoorArguments(options.commandArgs);
    if (!parsed.error.empty()) {
        options.TakeGiven(parsed.arguments);  // the folders given before the fault still say where to log
        return FailDoor(parsed.error, options, nullptr, CallerOutput(parsed.arguments, nullptr));
    }
    if (parsed.arguments.help) {
        std::cout << kDoorUsage;
        return 0;
    }
    options.TakeGiven(parsed.arguments);  // a folder the door was not given is looked up as the board's
    const DoorEnvironment environment = ReadDoorEnvironment();
    // Planned before the node settles in its data folder: the drop file's path is the board's.
    PlannedDoor planned = PlanDoor(parsed.arguments, environment, SystemProbe{}, std::time(nullptr));
    if (!planned.plan)
        return FailDoor(planned.error, options, nullptr, CallerOutput(parsed.arguments, nullptr));
    DoorPlan& plan = *planned.plan;
    std::error_code ignored;
    const std::string dropFolder = std::filesystem::absolute(plan.dropPath, ignored).parent_path().string();
    options.charset = plan.charset;
    options.node = plan.node;
    NodeSetup setup;
    if (std::string error = SetUpNode(options, setup); !error.empty())
        return FailDoor(error, options, setup.log.get(), CallerOutput(parsed.arguments, &plan));
    const std::string who = "Door on node " + std::to_string(plan.node);
    if (setup.sampleConfig)
        setup.log->Write(
            kLogNote, who + ": no configuration folder found, the shipped sample's " + options.configFolder);
    const std::string boardText = board.Held() ? BoardText(board) : "process " + std::to_string(parent);
    if (parentGone || board.Gone()) {
        setup.log->Write(kLogNote, who + ": the board that started it (" + boardText +
                                       ") is gone already; nobody to serve");
        return 0;
    }
    if (board.Held()) setup.log->Write(kLogNote, who + ": started by " + BoardText(board));
    TakeChatHours(options, *setup.log);
    std::signal(SIGPIPE, SIG_IGN);
    const int code = Serve(options, setup, plan, environment, dropFolder, parsed.arguments.page, board);
    if (getppid() != parent || board.Gone())
        setup.log->Write(kLogNote,
                         who + ": the board that started it (" + boardText + ") ended, and the call with it");
    return code;
}

}  // namespace frundak::console
