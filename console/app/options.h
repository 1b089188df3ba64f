// The command line of frundak-host: the node's options, or one of the sysop's commands (`messages`,
// `unlock`). Parsing is separate from acting so that every error names the option and what it expects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/dos_screen.h"

namespace frundak::console {

inline constexpr char kDefaultListenAddress[] = "127.0.0.1";
inline constexpr int kDefaultListenPort = 2323;
inline constexpr long kDefaultSpinNanoseconds = 100;

struct HostOptions {
    std::string configFolder;  // empty: the default folder (FindDefaultConfigFolder)
    std::string dataFolder = ".";
    std::string listenAddress = kDefaultListenAddress;
    int listenPort = kDefaultListenPort;  // 0: any free port (the node shows which)
    std::string pluginFile;               // empty: the default file (FindDefaultPluginFile)
    std::optional<Charset> charset;       // forced for every caller; otherwise from the terminal type
    bool local = false;                   // run the plug-in once for the sysop alone
    std::string localParameter;           // its parameter ("page", or empty)
    long spinNanoseconds = kDefaultSpinNanoseconds;  // the sleep of one pacing step
    bool help = false;
    std::string command;  // "messages" or "unlock"; empty: run the node
    std::vector<std::string> commandArgs;
};

struct ParsedOptions {
    HostOptions options;
    std::string error;  // empty when the command line is good
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

extern const char kUsage[];

// The defaults that depend on where the program lies. Each returns an empty text when nothing fits.
// The configuration: `config` in the current folder, else the shipped sample folder, found as `config`
// beside the program or up to two folders above it (a build folder inside the repository).
std::string FindDefaultConfigFolder(const std::string& programFolder);
// The plug-in: `frundak.so` beside the program, else in the build tree's `../plugin` folder.
std::string FindDefaultPluginFile(const std::string& programFolder);

}  // namespace frundak::console
