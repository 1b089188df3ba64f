// The board: it listens, starts a node process per caller and reaps them. Started on a terminal, it
// also starts a sysop console on that terminal, which attaches to a node as its caller comes; the
// console's Q ends the board.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <vector>

#include "app/board_settings.h"
#include "app/commands.h"
#include "app/node_setup.h"
#include "app/paths.h"
#include "app/systemd.h"
#include "board/board.h"
#include "board/listener.h"
#include "link/board_info.h"
#include "link/link_server.h"
#include "process/spawn.h"

namespace frundak::console {
namespace {

constexpr char kSelf[] = "/proc/self/exe";

// The socket systemd passed (socket activation), else the one --listen names.
Listener OpenBoardListener(const HostOptions& options, HostLog& log, std::string* error) {
    const std::vector<int> passed = TakeListenFds();
    for (std::size_t i = 1; i < passed.size(); ++i) close(passed[i]);
    if (passed.size() > 1) log.Write(kLogNote, "Only the first of the sockets systemd passed is served");
    if (passed.empty()) return OpenListener(options.listenAddress, options.listenPort, error);
    return AdoptListener(passed.front(), error);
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
    for (const auto& [day, ranges] : options.hours) {
        std::string hours = "--hours=" + day;
        hours += "=";
        hours += ranges;
        args.push_back(std::move(hours));
    }
    if (options.transcripts) args.emplace_back("--transcripts");
    return args;
}

// The sysop console on the board's terminal, a process of its own: -1 when it cannot be started.
pid_t StartBoardConsole(const HostOptions& options, const Listener& listener, const std::string& note) {
    ChildPlan plan;
    plan.argv = {kProgram,
                 "sysop",
                 "--board",
                 "--run",
                 options.runFolder,
                 "--listen",
                 listener.address + ":" + std::to_string(listener.port)};
    if (!options.follow) plan.argv.emplace_back("--no-follow");
    if (!note.empty()) plan.argv.push_back("--board-note=" + note);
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
    if (std::string error = LoadBoardSettings(options.arguments, options, &sample); !error.empty())
        return Fail(error);
    // Every node loads the plug-in for its call; a file that is no plug-in is said now, not per call.
    std::string error;
    if (PluginFile plugin; !plugin.Open(options.pluginFile, &error)) return Fail(error);
    std::unique_ptr<HostLog> log = OpenHostLog(options, &error);
    if (!log) return Fail(error);
    const bool onTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    std::string note;
    if (sample) {
        note = "Using the sample configuration in " + options.configFolder +
               " (frundak-host init DIR writes one to edit)";
        // On a terminal the console shows it: standard error is behind the console's screen there.
        if (!IsJournalStream(STDERR_FILENO) && !onTerminal) std::cerr << kProgram << ": " << note << "\n";
        log->Write(kLogNote, note);
    }
    try {
        link::PrepareRunFolder(options.runFolder);
    } catch (const std::exception& fault) {
        return Fail(fault.what());
    }
    Listener listener = OpenBoardListener(options, *log, &error);
    if (listener.fd < 0) return Fail(error);
    // The consoles that watch this run folder say whose it is.
    if (!link::WriteBoardInfo(options.runFolder, {listener.address + ":" + std::to_string(listener.port)}))
        log->Write(kLogNote, "Cannot write " + options.runFolder + "/" + link::kBoardInfoFile);
    std::signal(SIGPIPE, SIG_IGN);
    BoardConfig config;
    config.listenFd = listener.fd;
    config.nodes = options.nodes;
    config.dataFolder = options.dataFolder;
    config.program = kSelf;
    config.programName = kProgram;
    config.passThrough = NodeOptions(options);
    config.log = [&log](int level, std::string_view text) { log->Write(level, text); };
    log->Write(kLogNote, "Board started with " + options.pluginFile + " and " + options.configFolder +
                             " on " + listener.address + ":" + std::to_string(listener.port) + ", " +
                             std::to_string(options.nodes) + " nodes");
    // Started once the board is up: a SIGTERM from then on ends the console with the board, and a
    // board that cannot start (another holds the data folder) shows no console and tells no one it
    // is ready.
    pid_t console = -1;
    config.ready = [&] {
        if (onTerminal) console = StartBoardConsole(options, listener, note);
        NotifyServiceManager("READY=1\nSTATUS=Waiting for callers");
    };
    const int code = RunBoard(config, &error);
    StopBoardConsole(console);
    link::RemoveBoardInfo(options.runFolder);
    CloseListener(listener);
    if (code != 0) return Fail(error);
    log->Write(kLogNote, "Board ended");
    return 0;
}

}  // namespace frundak::console
