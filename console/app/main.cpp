// frundak-host: the console BBS node, and the sysop's commands `messages` and `unlock`.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/admin_commands.h"
#include "app/options.h"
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

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string Absolute(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Settles the folders and the plug-in file; an empty text when all is well, else the error.
std::string SettlePaths(HostOptions& options) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (options.configFolder.empty()) options.configFolder = FindDefaultConfigFolder(ProgramFolder());
    if (options.configFolder.empty()) {
        return "no configuration folder: there is no ./config and no sample folder beside the program; "
               "name one with --config DIR";
    }
    if (!fs::is_directory(options.configFolder, error))
        return options.configFolder + ": no such configuration folder";
    if (!fs::is_directory(options.dataFolder, error) && !fs::create_directories(options.dataFolder, error)) {
        return options.dataFolder + ": the data folder cannot be made (" + error.message() + ")";
    }
    if (options.pluginFile.empty()) options.pluginFile = FindDefaultPluginFile(ProgramFolder());
    options.configFolder = Absolute(options.configFolder);
    options.dataFolder = Absolute(options.dataFolder);
    options.pluginFile = Absolute(options.pluginFile);
    return {};
}

int RunNode(HostOptions options) {
    if (std::string error = SettlePaths(options); !error.empty()) return Fail(error);
    PluginFile plugin;
    if (std::string error; !plugin.Open(options.pluginFile, &error)) return Fail(error);
    // The plug-in writes its dump file into the current folder: the data folder.
    if (chdir(options.dataFolder.c_str()) != 0)
        return Fail(options.dataFolder + ": cannot work in this folder");
    HostLog log(options.dataFolder + "/" + kLogFile);
    if (!log.Ok()) return Fail(log.Path() + ": the host log cannot be written");
    Listener listener;
    if (!options.local) {
        std::string error;
        listener = OpenListener(options.listenAddress, options.listenPort, &error);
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
    if (options.command == "messages") {
        return RunMessagesCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    if (options.command == "unlock") {
        return RunUnlockCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    return RunNode(options);
}
