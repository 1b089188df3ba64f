// The sysop console from any terminal; as the board's own console, its Q ends the board too.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/commands.h"
#include "app/paths.h"
#include "sysop/sysop_console.h"

namespace frundak::console {

int RunSysopCommand(HostOptions options) {
    if (options.help) {
        std::cout << kSysopUsage;
        return 0;
    }
    if (std::string error = SettleDataFolder(options); !error.empty()) return Fail(error);
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
        return Fail("sysop: the console needs a terminal");
    sysop::SysopOptions console;
    console.runFolder = options.runFolder;
    console.node = options.node;
    console.follow = options.follow;
    console.followCalls = options.board;
    if (options.board) {
        const std::string port = std::to_string(options.listenPort);
        console.banner = "Waiting for a caller on " + options.listenAddress + ":" + port + "  (telnet " +
                         options.listenAddress + " " + port + ")";
    } else {
        // A door's nodes are found only in the door's folder: an empty list says where it looked.
        console.banner = "Nodes of " + options.runFolder + "  (another board or door: --data DIR)";
    }
    const int code = sysop::RunSysopConsole(console);
    if (options.board) kill(getppid(), SIGTERM);  // the board's console quits: the board ends
    return code;
}

}  // namespace frundak::console
