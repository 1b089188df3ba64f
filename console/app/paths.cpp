#include "app/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/data_folder.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

constexpr char kSystemConfigFolder[] = "/etc/frundak";
constexpr char kSystemDataFolder[] = "/var/lib/frundak";
constexpr char kSystemRunFolder[] = "/run/frundak";
constexpr char kPluginName[] = "frundak.so";

// Every variable the lookup reads, so that the process's context holds no more than these.
constexpr const char* kVariables[] = {
    "FRUNDAK_CONFIG",   "HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "STATE_DIRECTORY",
    "RUNTIME_DIRECTORY"};

std::string Join(const std::string& folder, const std::string& name) {
    return (fs::path(folder.empty() ? "." : folder) / name).lexically_normal().string();
}

std::string Variable(const LookupContext& context, const std::string& name) {
    auto found = context.environment.find(name);
    return found == context.environment.end() ? std::string() : found->second;
}

// An XDG base folder: the variable when it holds an absolute path (the base directory rules ignore a
// relative one), else the default under the home folder; empty when neither is known.
std::string XdgFolder(const LookupContext& context, const char* variable, const char* underHome) {
    std::string value = Variable(context, variable);
    if (!value.empty() && value.front() == '/') return value;
    const std::string home = Variable(context, "HOME");
    return home.empty() || underHome == nullptr ? std::string() : Join(home, underHome);
}

// systemd gives a colon-separated list when a unit names several folders; the first is the board's.
std::string FirstOfList(const std::string& list) { return list.substr(0, list.find(':')); }

std::string LookUpDataFolder(const HostOptions& options, const LookupContext& context) {
    if (!options.dataFolder.empty()) return options.dataFolder;
    if (auto state = FirstOfList(Variable(context, "STATE_DIRECTORY")); !state.empty()) return state;
    if (context.uid == 0) return kSystemDataFolder;
    const std::string base = XdgFolder(context, "XDG_STATE_HOME", ".local/state");
    return base.empty() ? std::string() : Join(base, "frundak");
}

std::string LookUpRunFolder(const HostOptions& options, const std::string& dataFolder,
                            const LookupContext& context) {
    if (!options.runFolder.empty()) return options.runFolder;
    if (auto runtime = FirstOfList(Variable(context, "RUNTIME_DIRECTORY")); !runtime.empty()) return runtime;
    // A board on a data folder of its own keeps its nodes' sockets with it, so that two boards on one
    // machine (a test's, a second sysop's) never meet in one run folder.
    if (!options.dataFolder.empty()) return Join(dataFolder, "run");
    if (context.uid == 0) return kSystemRunFolder;
    if (auto base = XdgFolder(context, "XDG_RUNTIME_DIR", nullptr); !base.empty())
        return Join(base, "frundak");
    return Join(dataFolder, "run");
}

std::string LookUpPluginFile(const HostOptions& options, const LookupContext& context) {
    if (!options.pluginFile.empty()) return options.pluginFile;
    const std::string& folder = context.programFolder;
    for (const char* relative : {"frundak.so", "../lib/frundak/frundak.so", "../plugin/frundak.so"}) {
        std::string candidate = Join(folder, relative);
        if (context.isFile(candidate)) return candidate;
    }
    return Join(folder, kPluginName);  // named in the error when it is missing
}

bool IsFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool IsFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string ProgramFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string Absolute(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

// The error shown is the one of the step that failed: a parent that may not be made (a permission) is
// named as such, not as the missing parent that the last mkdir then trips over.
//
// A folder with its parents (~/.local/state may be missing too): the parents as the umask has them, the
// folder itself with the mode (SecureDataFolder then makes sure of it).
bool MakeFolder(const std::string& path, mode_t mode, std::string* error) {
    if (IsFolder(path)) return true;
    std::error_code failure;
    if (const fs::path parent = fs::path(path).parent_path(); !parent.empty()) {
        fs::create_directories(parent, failure);
    }
    if (!failure && mkdir(path.c_str(), mode) != 0) {
        const int cause = errno;  // IsFolder's stat would overwrite it
        if (!IsFolder(path)) failure = std::error_code(cause, std::generic_category());
    }
    if (!failure) return true;
    *error = path + ": the folder cannot be made (" + failure.message() + ")";
    return false;
}

std::string FindSampleFolder(const LookupContext& context) {
    const std::string& folder = context.programFolder;
    for (const char* relative : {"../share/frundak/config", "config", "../config", "../../config"}) {
        std::string candidate = Join(folder, relative);
        if (context.isFile(Join(candidate, "frundak.ini"))) return candidate;
    }
    return {};
}

HostPaths LookUpConfigFolder(const HostOptions& options, const LookupContext& context) {
    HostPaths paths;
    auto chosen = [&](const std::string& folder, const std::string& source) {
        paths.configFolder = folder;
        if (!context.isFolder(folder))
            paths.error = folder + ": no such configuration folder (" + source + ")";
        return paths;
    };
    if (!options.configFolder.empty()) return chosen(options.configFolder, "--config");
    if (auto named = Variable(context, "FRUNDAK_CONFIG"); !named.empty())
        return chosen(named, "$FRUNDAK_CONFIG");
    std::string candidates[3] = {"config", "", kSystemConfigFolder};
    if (context.uid != 0) {
        if (auto base = XdgFolder(context, "XDG_CONFIG_HOME", ".config"); !base.empty())
            candidates[1] = Join(base, "frundak");
    }
    // `./config` is a common name: in a board's working folder it is often the board's own. It is ours
    // only when it holds frundak.ini.
    const auto ours = [&](const std::string& candidate) {
        return candidate != "config" || context.isFile(Join(candidate, "frundak.ini"));
    };
    for (const std::string& candidate : candidates) {
        if (!candidate.empty() && context.isFolder(candidate) && ours(candidate))
            return chosen(candidate, "");
    }
    paths.configFolder = FindSampleFolder(context);
    paths.sampleConfig = !paths.configFolder.empty();
    if (paths.configFolder.empty()) {
        paths.error =
            "no configuration folder: none of ./config, ~/.config/frundak or /etc/frundak exists "
            "and there is no sample beside the program; name one with --config DIR";
    }
    return paths;
}

HostPaths LookUpPaths(const HostOptions& options, const LookupContext& context) {
    HostPaths paths = LookUpConfigFolder(options, context);
    paths.dataFolder = LookUpDataFolder(options, context);
    if (paths.dataFolder.empty() && paths.error.empty())
        paths.error = "no data folder: HOME is not set; name one with --data DIR";
    paths.runFolder = LookUpRunFolder(options, paths.dataFolder, context);
    paths.pluginFile = LookUpPluginFile(options, context);
    return paths;
}

LookupContext ProcessLookupContext() {
    LookupContext context;
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') context.environment[name] = value;
    }
    context.uid = geteuid();
    context.programFolder = ProgramFolder();
    context.isFolder = IsFolder;
    context.isFile = IsFile;
    return context;
}

std::string SettlePaths(HostOptions& options, bool* sample, std::string* modeNote) {
    const HostPaths paths = LookUpPaths(options, ProcessLookupContext());
    if (!paths.error.empty()) return paths.error;
    if (sample != nullptr) *sample = paths.sampleConfig;
    std::string error;
    const bool service = !Variable(ProcessLookupContext(), "STATE_DIRECTORY").empty();
    if (!MakeFolder(paths.dataFolder, DataModesFor(service).folder, &error)) return error;
    // A file another user made there is no reason to refuse the start; the log says so.
    if (std::string narrowed = SecureDataFolder(paths.dataFolder, service); modeNote != nullptr)
        *modeNote = std::move(narrowed);
    options.configFolder = Absolute(paths.configFolder);
    options.dataFolder = Absolute(paths.dataFolder);
    options.runFolder = Absolute(paths.runFolder);
    options.pluginFile = Absolute(paths.pluginFile);
    return {};
}

std::string SettleDataFolder(HostOptions& options) {
    const HostPaths paths = LookUpPaths(options, ProcessLookupContext());
    if (paths.dataFolder.empty()) return "no data folder: HOME is not set; name one with --data DIR";
    options.dataFolder = paths.dataFolder;
    options.runFolder = paths.runFolder;
    return {};
}

std::string FolderWriteFault(const std::string& folder) {
    std::string name = folder + "/.write-test-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return folder + ": cannot write in the data folder (" + std::strerror(errno) + ")";
    close(fd);
    unlink(name.c_str());
    return {};
}

}  // namespace frundak::console
