// The board: it listens, starts a node process per caller and reaps them. Started on a terminal, it
// also starts a sysop console on that terminal, which attaches to a node as its caller comes; the
// console's Q ends the board.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "app/board_settings.h"
#include "app/commands.h"
#include "app/node_setup.h"
#include "app/option_table.h"
#include "app/paths.h"
#include "app/push_command.h"
#include "app/ssh_module.h"
#include "app/start_line.h"
#include "app/systemd.h"
#include "app/web_setup.h"
#include "board/board.h"
#include "board/board_lock.h"
#include "board/listener.h"
#include "io/child_exit.h"
#include "link/link_server.h"
#include "link_socket/board_info.h"
#include "node/plugin_loader.h"
#include "node/stop_signal.h"
#include "process/child_answer.h"
#include "process/module.h"
#include "process/spawn.h"
#include "store/tune.h"

namespace frundak::console {
namespace {

constexpr char kSelf[] = "/proc/self/exe";
// How long a caller past the last node waits in line for one before hearing that every node is busy.
constexpr std::chrono::seconds kWaitingPatience{5};
// What a stopping node may take beyond a chat's moment (its goodbye, saving a message) before it is killed.
constexpr std::chrono::seconds kStopSlack{5};

namespace fs = std::filesystem;

struct BoardListeners {
    Listener telnet;
    Listener ssh;               // fd -1: no SSH
    int webFd = -1;             // a socket systemd passed named "web", for the web side
    bool telnetPassed = false;  // systemd passed the socket
    bool sshPassed = false;
};

// The sockets systemd passed (socket activation): the one named "ssh" for SSH callers, the one named
// "web" for the web side, the first other one for telnet; else the ones --listen and --ssh name.
bool OpenBoardListeners(const HostOptions& options, HostLog& log, BoardListeners& listeners,
                        std::string* error) {
    std::vector<PassedSocket> passed;
    for (PassedSocket& socket : TakeNamedListenFds()) {
        if (socket.name == kWebSocketName && listeners.webFd < 0) {
            listeners.webFd = socket.fd;
        } else {
            passed.push_back(std::move(socket));
        }
    }
    const auto ssh =
        std::find_if(passed.begin(), passed.end(), [](const PassedSocket& s) { return s.name == "ssh"; });
    if (ssh != passed.end()) {
        listeners.ssh = AdoptListener(ssh->fd, error);
        listeners.sshPassed = true;
        passed.erase(ssh);
        if (listeners.ssh.fd < 0) return false;
    } else if (!options.sshAddress.empty()) {
        listeners.ssh = OpenListener(options.sshAddress, options.sshPort, error, "--ssh");
        if (listeners.ssh.fd < 0) return false;
    }
    for (std::size_t i = 1; i < passed.size(); ++i) close(passed[i].fd);
    if (passed.size() > 1) log.Write(kLogNote, "Only the first of the sockets systemd passed is served");
    listeners.telnetPassed = !passed.empty();
    listeners.telnet = passed.empty() ? OpenListener(options.listenAddress, options.listenPort, error)
                                      : AdoptListener(passed.front().fd, error);
    return listeners.telnet.fd >= 0;
}

// The host keys are made at the first start and read at every start: a key the board cannot read
// would fail every SSH call, so it stops the board instead. The work is done in a child: libssh and
// OpenSSL leave their state of reading two keys (some 350 kB) on the heap of the process that reads.
bool PrepareSsh(const HostOptions& options, HostLog& log, std::string* error) {
    const std::optional<std::vector<std::string>> answer = AnswerFromChild([&options] {
        std::vector<std::string> notes;
        std::string fault;
        const std::vector<HostKey> keys = PrepareSshHostKeys(options.dataFolder, &notes, &fault);
        std::vector<std::string> fields{fault, std::to_string(notes.size())};
        fields.insert(fields.end(), notes.begin(), notes.end());
        for (const HostKey& key : keys) fields.insert(fields.end(), {key.type, key.path, key.fingerprint});
        return fields;
    });
    if (!answer || answer->size() < 2) {
        *error = "cannot prepare the SSH host keys in " + options.dataFolder +
                 " (the process that read them failed)";
        return false;
    }
    const std::vector<std::string>& fields = *answer;
    const std::size_t notes = std::stoul(fields[1]);
    if (fields.size() < 2 + notes || (fields.size() - 2 - notes) % 3 != 0) {
        *error = "cannot prepare the SSH host keys in " + options.dataFolder + " (a garbled answer)";
        return false;
    }
    if (fields.size() == 2 + notes) {
        *error = fields[0];
        return false;
    }
    for (std::size_t i = 0; i < notes; ++i) log.Write(kLogNote, fields[2 + i]);
    for (std::size_t at = 2 + notes; at + 2 < fields.size(); at += 3) {
        log.Write(kLogNote,
                  "SSH host key " + fields[at] + " " + fields[at + 2] + " (" + fields[at + 1] + ")");
    }
    return true;
}

// The sysop console on the board's terminal, a process of its own: -1 when it cannot be started.
pid_t StartBoardConsole(const HostOptions& options, const Listener& listener, const std::string& note) {
    ChildPlan plan;
    plan.argv = {kProgram, "sysop", "--board", "--listen",
                 listener.address + ":" + std::to_string(listener.port)};
    for (std::string& arg : HandedOn(options, HandedTo::Console)) plan.argv.push_back(std::move(arg));
    if (!note.empty()) plan.argv.push_back("--board-note=" + note);
    int failure = 0;
    return SpawnChild(kSelf, plan, &failure);
}

void StopBoardConsole(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    io::WaitChild(pid);
}

// What the board checks before it takes a caller, so that a fault that would fail every call is said
// once, at start, with its reason: the nodes' sockets fit the run folder, the plug-in loads and
// attaches, the data folder takes files.
std::string StartFault(const HostOptions& options) {
    // Every node listens on node<K>.sock in the run folder: a folder whose path leaves no room for the
    // longest of them in a socket address would fail every call.
    if (const std::string longest = link::SocketPath(options.runFolder, options.nodes);
        longest.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return options.runFolder + ": the run folder's path is too long for the nodes' sockets (" + longest +
               " is " + std::to_string(longest.size()) + " bytes, at most " +
               std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + "); name a shorter one with --run";
    }
    std::string error;
    if (PluginFile plugin; !plugin.Open(options.pluginFile, &error)) return error;
    if (std::string fault = PluginAttachFault(options.pluginFile); !fault.empty()) return fault;
    return FolderWriteFault(options.dataFolder);
}

// The page tune as every node would find it: a tune that cannot be played is no reason to stop, since
// each node rings a bell pattern instead, but the sysop should put it right.
void CheckTune(const HostOptions& options, HostLog& log) {
    const std::string name = fs::path(options.pluginFile).stem().string();
    const std::optional<std::string> path = FindTuneFile(options.configFolder, name);
    if (!path) return;  // no tune at all: the plug-in says so when it pages
    const Tune tune = ReadTune(*path);
    if (tune.errorLine == 0 && tune.error.empty()) return;
    const std::string why =
        tune.errorLine != 0 ? *path + " line " + std::to_string(tune.errorLine) + ": expected " + tune.error
                            : tune.error;
    log.Write(kLogWarning, "The page tune cannot be played (" + why + "): pages ring with bells instead");
}

// SIGHUP under a service: the log is opened again (logrotate moved it away) and what the board checks
// at start is checked again for the calls to come; every new node reads the configuration afresh.
// SIGHUP under a service: the log opened again (after a rotation), board.ini read again, and what new
// calls would trip over said now. A board.ini that no longer reads leaves the settings as they were.
std::optional<std::vector<std::string>> Reload(HostOptions& options, const WebSide& web, HostLog& log) {
    if (!log.Reopen())
        log.Write(kLogError, log.Path() + ": cannot be opened again; writing on to the old file");
    std::optional<std::vector<std::string>> passThrough;
    if (std::string error = LoadBoardSettings(options.arguments, options); !error.empty()) {
        log.Write(kLogError, "The settings are kept as they were: " + error);
    } else {
        SettlePush(options, web.gate ? web.listener.address : "", web.listener.port, web.tlsServer != nullptr,
                   log);
        passThrough = HandedOn(options, HandedTo::Nodes);
    }
    if (std::string fault = StartFault(options); !fault.empty()) {
        log.Write(kLogError, "New calls will fail: " + fault);
    }
    CheckTune(options, log);
    log.Write(kLogNote, "Reloaded: new calls use " + options.pluginFile + " and " + options.configFolder);
    return passThrough;
}

}  // namespace

int RunBoardCommand(HostOptions options) {
    bool sample = false;
    if (std::string error = LoadBoardSettings(options.arguments, options, &sample); !error.empty())
        return Fail(error);
    // A second board on the data folder refuses before it writes anything there.
    std::string error;
    BoardLock lock = TakeBoardLock(options.dataFolder, &error);
    if (lock.fd < 0) return Fail(error);
    std::unique_ptr<HostLog> log = OpenHostLog(options, &error);
    if (!log) return Fail(error);
    const auto refuse = [&log](const std::string& why) {
        log->Write(kLogError, "The board cannot start: " + why);
        return Fail(why);
    };
    // Every node loads the plug-in for its call; what would fail every call is said now, not per call.
    if (std::string fault = StartFault(options); !fault.empty()) return refuse(fault);
    const bool onTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    std::string note;
    if (sample) {
        note = "Using the sample configuration in " + options.configFolder +
               " (frundak-host init DIR writes one to edit)";
        // On a terminal the console shows it: standard error is behind the console's screen there.
        if (!IsJournalStream(STDERR_FILENO) && !onTerminal) std::cerr << kProgram << ": " << note << "\n";
        log->Write(kLogNote, note);
    }
    CheckTune(options, *log);
    try {
        link::PrepareRunFolder(options.runFolder);
    } catch (const std::exception& fault) {
        return refuse(fault.what());
    }
    BoardListeners listeners;
    if (!OpenBoardListeners(options, *log, listeners, &error)) {
        CloseListener(listeners.ssh);
        return refuse(error);
    }
    Listener& listener = listeners.telnet;
    // Without the SSH module the board serves the other ways in, and says why SSH callers are not.
    if (std::string absent; listeners.ssh.fd >= 0 && ModulePath(kSshModule, &absent).empty()) {
        log->Write(kLogWarning, "No SSH callers: " + absent);
        CloseListener(listeners.ssh);
    }
    if (listeners.ssh.fd >= 0 && !PrepareSsh(options, *log, &error)) {
        CloseListener(listeners.ssh);
        CloseListener(listener);
        return refuse(error);
    }
    WebSide web;
    if (!OpenWebSide(
            options, listeners.webFd, [&log](int level, std::string_view text) { log->Write(level, text); },
            web, &error))
        return refuse(error);
    SettlePush(options, web.gate ? web.listener.address : "", web.listener.port, web.tlsServer != nullptr,
               *log);
    // The consoles that watch this run folder say whose it is.
    const auto where = [](const Listener& on) { return on.address + ":" + std::to_string(on.port); };
    // The consoles read the last pages from the data folder and tell the chat hours in their titles.
    const link::BoardInfo info{where(listener),
                               listeners.ssh.fd >= 0 ? where(listeners.ssh) : "",
                               web.gate ? where(web.listener) : "",
                               {},
                               options.dataFolder,
                               options.hours,
                               {},
                               {}};
    if (!link::WriteBoardInfo(options.runFolder, info))
        log->Write(kLogNote, "Cannot write " + options.runFolder + "/" + link::kBoardInfoFile);
    std::signal(SIGPIPE, SIG_IGN);
    BoardConfig config;
    config.boardInfo = info;
    config.listenFd = listener.fd;
    config.sshListenFd = listeners.ssh.fd;
    for (std::string& arg : HandedOn(options, HandedTo::SshNodes))
        config.sshArguments.push_back(std::move(arg));
    config.nodes = options.nodes;
    config.dataFolder = options.dataFolder;
    config.lockFd = lock.fd;
    config.runFolder = options.runFolder;
    config.busyGrace = kWaitingPatience;
    // A chat in progress has its moment to end when the board stops; a node still there a few seconds
    // after that is killed.
    config.stopPatience = kStopChatGrace + kStopSlack;
    // A plug-in copied over the file while the board runs is checked before the next node loads it.
    config.pluginFault = [](const std::string& path) { return PluginAttachFault(path); };
    config.program = kSelf;
    config.programName = kProgram;
    config.passThrough = HandedOn(options, HandedTo::Nodes);
    config.log = [&log](int level, std::string_view text) { log->Write(level, text); };
    config.hangUpEnds = onTerminal;
    config.reload = [&options, &log, &web] {
        ReloadWebSide(web, [&log](int level, std::string_view text) { log->Write(level, text); });
        return Reload(options, web, *log);
    };
    config.web = web.gate.get();
    log->Write(kLogNote, BoardStartLine(BoardStart{
                             options.pluginFile, options.configFolder, info.listen, listeners.telnetPassed,
                             info.ssh, listeners.sshPassed, options.sshLegacy, info.web, listeners.webFd >= 0,
                             options.webProxy, options.nodes, options.hours, options.transcripts}));
    // Started once the board is up: a SIGTERM from then on ends the console with the board, and a
    // board that cannot start shows no console and tells no one it is ready.
    pid_t console = -1;
    config.ready = [&] {
        if (onTerminal) console = StartBoardConsole(options, listener, note);
        NotifyServiceManager("READY=1\nSTATUS=Waiting for callers");
    };
    const int code = RunBoard(config, &error);
    StopBoardConsole(console);
    link::RemoveBoardInfo(options.runFolder);
    CloseListener(listener);
    CloseListener(listeners.ssh);
    if (code != 0) return refuse(error);
    log->Write(kLogNote, "Board ended");
    ReleaseBoardLock(lock);
    return 0;
}

}  // namespace frundak::console
