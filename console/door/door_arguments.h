// The command line of `frundak-host door`: Frundak's own options and the forms boards already pass to
// other doors (`-D FILE`, `-N NODE`, `-SOCKET FD`, a bare `NODE FD` pair). Parsing only: nothing is
// opened here, so every error can name the argument and what it expects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/dos_screen.h"
#include "door/node_folders.h"

namespace frundak::console {

enum class TelnetMode { Auto, On, Off };

// The folders, the plug-in and the page hook are the node's own options (NodeFolders).
struct DoorArguments : NodeFolders {
    std::string dropPath;   // a drop file or the folder holding one; empty: the current folder
    std::string parameter;  // the plug-in's parameter as given ("page" in any case pages)
    bool page = false;
    std::optional<int> node;
    std::optional<int> socketFd;     // --socket, -SOCKET, or the FD of a bare NODE FD pair
    std::optional<int> connectPort;  // --connect 127.0.0.1:PORT
    bool stdio = false;
    TelnetMode telnet = TelnetMode::Auto;
    std::optional<Charset> charset;  // empty: auto
    bool help = false;
};

struct ParsedDoorArguments {
    DoorArguments arguments;
    std::string error;  // empty when the command line is good
};

// The arguments after `door`.
ParsedDoorArguments ParseDoorArguments(const std::vector<std::string>& args);

extern const char kDoorUsage[];

}  // namespace frundak::console
