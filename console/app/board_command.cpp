// The board: it listens, starts a node process per caller and reaps them. Started on a terminal, it
// also starts a sysop console on that terminal, which attaches to a node as its caller comes; the
// console's Q ends the board.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <vector>

#include "app/commands.h"
#include "app/node_setup.h"
#include "app/paths.h"
#include "app/systemd.h"
#include "board/board.h"
#include "board/listener.h"
#include "link/link_server.h"
#include "node/ssh_host_keys.h"
#include "process/spawn.h"

namespace frundak::console {
namespace {

constexpr char kSelf[] = "/proc/self/exe";

struct BoardListeners {
    Listener telnet;
    Listener ssh;  // fd -1: no SSH
};

// The sockets systemd passed (socket activation): the one named "ssh" for SSH callers, the first other
// one for telnet; else the ones --listen and --ssh name.
bool OpenBoardListeners(const HostOptions& options, HostLog& log, BoardListeners& listeners,
                        std::string* error) {
    std::vector<PassedSocket> passed = TakeNamedListenFds();
    const auto ssh =
        std::find_if(passed.begin(), passed.end(), [](const PassedSocket& s) { return s.name == "ssh"; });
    if (ssh != passed.end()) {
        listeners.ssh = AdoptListener(ssh->fd, error);
        passed.erase(ssh);
        if (listeners.ssh.fd < 0) return false;
    } else if (!options.sshAddress.empty()) {
        listeners.ssh = OpenListener(options.sshAddress, options.sshPort, error);
        if (listeners.ssh.fd < 0) return false;
    }
    for (std::size_t i = 1; i < passed.size(); ++i) close(passed[i].fd);
    if (passed.size() > 1) log.Write(kLogNote, "Only the first of the sockets systemd passed is served");
    listeners.telnet = passed.empty() ? OpenListener(options.listenAddress, options.listenPort, error)
                                      : AdoptListener(passed.front().fd, error);
    return listeners.telnet.fd >= 0;
}

// The host keys are made at the first start and read at every start: a key the board cannot read
// would fail every SSH call, so it stops the board instead.
bool PrepareSsh(const HostOptions& options, HostLog& log, std::string* error) {
    std::vector<std::string> made;
    const std::vector<HostKey> keys = PrepareHostKeys(options.dataFolder, &made, error);
    if (keys.empty()) return false;
    for (const std::string& path : made) log.Write(kLogNote, "Made the SSH host key " + path);
    for (const HostKey& key : keys) {
        log.Write(kLogNote, "SSH host key " + key.type + " " + key.fingerprint + " (" + key.path + ")");
    }
    return true;
}

// What every node gets of the board's own settings.
std::vector<std::string> NodeOptions(const HostOptions& options) {
    std::vector<std::string> args = {"--config",     options.configFolder,
                                     "--data",       options.dataFolder,
                                     "--run",        options.runFolder,
                                     "--plugin",     options.pluginFile,
                                     "--spin-ns",    std::to_string(options.spinNanoseconds),
                                     "--idle-login", std::to_string(options.idleLogin),
                                     "--idle",       std::to_string(options.idle)};
    if (options.charset) {
        args.insert(args.end(), {"--charset", *options.charset == Charset::Utf8 ? "utf8" : "cp437"});
    }
    if (!options.onPage.empty()) args.insert(args.end(), {"--on-page", options.onPage});
    return args;
}

// The sysop console on the board's terminal, a process of its own: -1 when it cannot be started.
pid_t StartBoardConsole(const HostOptions& options, const Listener& listener) {
    ChildPlan plan;
    plan.argv = {kProgram,
                 "sysop",
                 "--board",
                 "--run",
                 options.runFolder,
                 "--listen",
                 listener.address + ":" + std::to_string(listener.port)};
    if (!options.follow) plan.argv.emplace_back("--no-follow");
    int failure = 0;
    return SpawnChild(kSelf, plan, &failure);
}

void StopBoardConsole(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int RunBoardCommand(HostOptions options) {
    bool sample = false;
    if (std::string error = SettlePaths(options, &sample); !error.empty()) return Fail(error);
    // Every node loads the plug-in for its call; a file that is no plug-in is said now, not per call.
    std::string error;
    if (PluginFile plugin; !plugin.Open(options.pluginFile, &error)) return Fail(error);
    std::unique_ptr<HostLog> log = OpenHostLog(options, &error);
    if (!log) return Fail(error);
    if (sample) {
        const std::string note = "Using the sample configuration in " + options.configFolder +
                                 " (frundak-host init DIR writes one to edit)";
        if (!IsJournalStream(STDERR_FILENO)) std::cerr << kProgram << ": " << note << "\n";
        log->Write(kLogNote, note);
    }
    try {
        link::PrepareRunFolder(options.runFolder);
    } catch (const std::exception& fault) {
        return Fail(fault.what());
    }
    BoardListeners listeners;
    if (!OpenBoardListeners(options, *log, listeners, &error)) {
        CloseListener(listeners.ssh);
        return Fail(error);
    }
    Listener& listener = listeners.telnet;
    if (listeners.ssh.fd >= 0 && !PrepareSsh(options, *log, &error)) {
        CloseListener(listeners.ssh);
        CloseListener(listener);
        return Fail(error);
    }
    std::signal(SIGPIPE, SIG_IGN);
    const bool onTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    BoardConfig config;
    config.listenFd = listener.fd;
    config.sshListenFd = listeners.ssh.fd;
    if (options.sshLegacy) config.sshArguments.emplace_back("--ssh-legacy");
    config.nodes = options.nodes;
    config.dataFolder = options.dataFolder;
    config.program = kSelf;
    config.programName = kProgram;
    config.passThrough = NodeOptions(options);
    config.log = [&log](int level, std::string_view text) { log->Write(level, text); };
    log->Write(kLogNote,
               "Board started with " + options.pluginFile + " and " + options.configFolder + " on " +
                   listener.address + ":" + std::to_string(listener.port) +
                   (listeners.ssh.fd >= 0
                        ? ", SSH on " + listeners.ssh.address + ":" + std::to_string(listeners.ssh.port) +
                              (options.sshLegacy ? " (with the legacy algorithms)" : "")
                        : std::string()) +
                   ", " + std::to_string(options.nodes) + " nodes");
    // Started once the board is up: a SIGTERM from then on ends the console with the board, and a
    // board that cannot start (another holds the data folder) shows no console and tells no one it
    // is ready.
    pid_t console = -1;
    config.ready = [&] {
        if (onTerminal) console = StartBoardConsole(options, listener);
        NotifyServiceManager("READY=1\nSTATUS=Waiting for callers");
    };
    const int code = RunBoard(config, &error);
    StopBoardConsole(console);
    CloseListener(listener);
    CloseListener(listeners.ssh);
    if (code != 0) return Fail(error);
    log->Write(kLogNote, "Board ended");
    return 0;
}

}  // namespace frundak::console
