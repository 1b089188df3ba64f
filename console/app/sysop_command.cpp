// The sysop console from any terminal; as the board's own console, its Q ends the board too.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>

#include "app/commands.h"
#include "app/paths.h"
#include "link/board_info.h"
#include "process/parent_process.h"
#include "sysop/sysop_console.h"

namespace frundak::console {
namespace {

constexpr char kServiceRunFolder[] = "/run/frundak";  // the packaged service's RuntimeDirectory

}  // namespace

// The board's own console names every way in the board has: telnet with the command to call it, then
// SSH and the web page (the address only where it is not telnet's).
std::string BoardBanner(const HostOptions& options) {
    const std::string port = std::to_string(options.listenPort);
    std::string banner = "Waiting for a caller on " + options.listenAddress + ":" + port;
    const std::optional<link::BoardInfo> board = link::ReadBoardInfo(options.runFolder);
    if (!board || (board->ssh.empty() && board->web.empty()))
        return banner + "  (telnet " + options.listenAddress + " " + port + ")";
    const auto shown = [&](const std::string& where) {
        return where.rfind(options.listenAddress + ":", 0) == 0 ? where.substr(options.listenAddress.size())
                                                                : where;
    };
    banner += " (telnet)";
    if (!board->ssh.empty()) banner += ", ssh " + shown(board->ssh);
    if (!board->web.empty()) banner += ", web " + shown(board->web);
    return banner;
}

int RunSysopCommand(HostOptions options) {
    if (options.help) {
        std::cout << kSysopUsage;
        return 0;
    }
    const bool folderGiven = !options.runFolder.empty() || !options.dataFolder.empty();
    if (std::string error = SettleDataFolder(options); !error.empty()) return Fail(error);
    // A sysop in the service's group, whose own run folder holds no board, watches the service's.
    if (!folderGiven && !options.board && !link::ReadBoardInfo(options.runFolder) &&
        link::ReadBoardInfo(kServiceRunFolder)) {
        options.runFolder = kServiceRunFolder;
    }
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
        return Fail("sysop: the console needs a terminal");
    // The board that started its own console, held from the start: a console left behind when the board
    // died must not end whatever adopted it.
    std::optional<ParentProcess> board;
    if (options.board) board.emplace();
    sysop::SysopOptions console;
    console.runFolder = options.runFolder;
    console.node = options.node;
    console.follow = options.follow;
    console.followCalls = options.board;
    console.startNotice = options.boardNote;
    // Any other console reads whose folder it watches from the board.txt there (sysop_console.cpp).
    if (options.board) console.banner = BoardBanner(options);
    const int code = sysop::RunSysopConsole(console);
    if (board) board->Signal(SIGTERM);  // the board's console quits: the board ends
    return code;
}

}  // namespace frundak::console
