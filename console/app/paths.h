// Where the host finds its configuration, keeps its data and its run-time files, and finds its plug-in.
// The lookup is a pure function of the options, the environment, the user and what exists, so every
// order below is a table of cases in the tests; SettlePaths applies it to the running process.
//
// Configuration: --config, $FRUNDAK_CONFIG, ./config (when it holds frundak.ini), $XDG_CONFIG_HOME/frundak (a
// user other than root;
//   ~/.config/frundak when unset), /etc/frundak, then the sample shipped with the program.
// Data: --data, $STATE_DIRECTORY (set by systemd's StateDirectory=), /var/lib/frundak for root, else
//   $XDG_STATE_HOME/frundak (~/.local/state/frundak when unset).
// Run: --run, $RUNTIME_DIRECTORY (RuntimeDirectory=), <data>/run when --data names the data folder,
//   /run/frundak for root, $XDG_RUNTIME_DIR/frundak, else <data>/run.
// Plug-in: --plugin, frundak.so beside the program, ../lib/frundak/frundak.so (installed), then the build
//   tree's ../plugin/frundak.so.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>

#include "app/options.h"

namespace frundak::console {

struct LookupContext {
    std::map<std::string, std::string> environment;  // the variables that are set (and not empty)
    unsigned uid = 0;
    std::string programFolder;  // where frundak-host lies
    std::function<bool(const std::string&)> isFolder;
    std::function<bool(const std::string&)> isFile;
};

struct HostPaths {
    std::string configFolder;
    bool sampleConfig = false;  // the configuration is the sample shipped with the program
    std::string dataFolder;
    std::string runFolder;
    std::string pluginFile;
    std::string error;  // empty when every path was found
};

// The shipped sample: installed as ../share/frundak/config, or `config` beside the program or up to two
// folders above it (a build folder inside the source tree). Empty when there is none.
std::string FindSampleFolder(const LookupContext& context);

HostPaths LookUpConfigFolder(const HostOptions& options, const LookupContext& context);
HostPaths LookUpPaths(const HostOptions& options, const LookupContext& context);

// The context of this process: its environment, user, program folder and the real file system.
LookupContext ProcessLookupContext();

// Makes the folder and its missing parents (the parents as the umask has it). Returns false with the
// error, naming the cause of the step that failed, when it cannot.
bool MakeFolder(const std::string& path, mode_t mode, std::string* error);

// Fills the options' empty paths by the lookup, makes them absolute, creates the data folder when it
// is missing and narrows its modes (SecureDataFolder; what could not be narrowed goes to *modeNote). The run
// folder is only named: what puts a file there makes it (under systemd it exists). Returns an empty text when
// all is well, else the error. *sample is set when the configuration is the shipped sample.
std::string SettlePaths(HostOptions& options, bool* sample = nullptr, std::string* modeNote = nullptr);
// The data and run folders alone, for the sysop's commands; nothing is created.
std::string SettleDataFolder(HostOptions& options);
// Why a file cannot be made in the folder (a read-only folder or disk, no right), by making one and
// removing it again; empty when it can.
std::string FolderWriteFault(const std::string& folder);

}  // namespace frundak::console
