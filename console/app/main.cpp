// frundak-host: the console BBS node, and the sysop's commands `messages`, `unlock` and `init`.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/admin_commands.h"
#include "app/init_command.h"
#include "app/options.h"
#include "app/paths.h"
#include "app/systemd.h"
#include "node/host_log.h"
#include "node/listener.h"
#include "node/local_console.h"
#include "node/node.h"
#include "node/node_channels.h"
#include "node/plugin_loader.h"
#include "node/services.h"
#include "node/terminal_sysop.h"

namespace frundak::console {
namespace {

constexpr char kProgram[] = "frundak-host";
constexpr char kLogFile[] = "frundak-host.log";

int Fail(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

// The socket systemd passed (socket activation), else the one --listen names.
Listener OpenNodeListener(const HostOptions& options, HostLog& log, std::string* error) {
    const std::vector<int> passed = TakeListenFds();
    for (std::size_t i = 1; i < passed.size(); ++i) close(passed[i]);
    if (passed.size() > 1) log.Write(kLogNote, "Only the first of the sockets systemd passed is served");
    if (passed.empty()) return OpenListener(options.listenAddress, options.listenPort, error);
    return AdoptListener(passed.front(), error);
}

int RunNode(HostOptions options) {
    bool sample = false;
    if (std::string error = SettlePaths(options, &sample); !error.empty()) return Fail(error);
    PluginFile plugin;
    if (std::string error; !plugin.Open(options.pluginFile, &error)) return Fail(error);
    // The plug-in writes its dump file into the current folder: the data folder.
    if (chdir(options.dataFolder.c_str()) != 0)
        return Fail(options.dataFolder + ": cannot work in this folder");
    HostLog log(options.dataFolder + "/" + kLogFile);
    if (!log.Ok()) return Fail(log.Path() + ": the host log cannot be written");
    const bool journal = IsJournalStream(STDERR_FILENO);
    if (journal) log.AlsoToJournal(STDERR_FILENO);
    if (sample) {
        const std::string note = "Using the sample configuration in " + options.configFolder +
                                 " (frundak-host init DIR writes one to edit)";
        if (!journal) std::cerr << kProgram << ": " << note << "\n";
        log.Write(kLogNote, note);
    }
    Listener listener;
    if (!options.local) {
        std::string error;
        listener = OpenNodeListener(options, log, &error);
        if (listener.fd < 0) return Fail(error);
    }
    std::signal(SIGPIPE, SIG_IGN);
    LocalConsole console(STDIN_FILENO, STDOUT_FILENO);
    TerminalSysop sysop(console);
    NodeChannels channels(sysop, log, options.configFolder, options.dataFolder);
    if (const int rows = console.Rows(); rows > 0 && rows < 25) {
        channels.Status().Disable();
        log.Write(kLogNote, "The console has " + std::to_string(rows) + " rows: no status line on row 25");
    }
    HostServices services(channels,
                          ServiceSettings{options.configFolder, options.spinNanoseconds, options.local, {}});
    if (plugin.Attach(services.Tables(), services.Platform()) != 0) {
        console.Restore();
        return Fail(options.pluginFile + ": the plug-in refused to attach");
    }
    log.Write(kLogNote, "Node started with " + options.pluginFile + " and " + options.configFolder);
    Node node(channels, services, plugin, options.charset);
    if (!options.local) NotifyServiceManager("READY=1\nSTATUS=Waiting for callers");
    const int code = options.local ? node.RunLocal(options.localParameter) : node.Serve(listener);
    channels.Flush();
    console.Restore();
    CloseListener(listener);
    return code;
}

}  // namespace
}  // namespace frundak::console

int main(int argc, char** argv) {
    using namespace frundak::console;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParsedOptions parsed = ParseOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << kProgram << ": " << parsed.error << "\nTry '" << kProgram << " --help'.\n";
        return 2;
    }
    HostOptions& options = parsed.options;
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.version) {
        std::cout << VersionText() << "\n";
        return 0;
    }
    if (options.command == "init") {
        return RunInitCommand(FindSampleFolder(ProcessLookupContext()), options.commandArgs, std::cout,
                              std::cerr);
    }
    if (!options.command.empty()) {
        if (std::string error = SettleDataFolder(options); !error.empty()) return Fail(error);
    }
    if (options.command == "messages") {
        return RunMessagesCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    if (options.command == "unlock") {
        return RunUnlockCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    return RunNode(options);
}
