// The sysop console from any terminal; as the board's own console, its Q ends the board too.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>

#include "app/commands.h"
#include "app/data_folder.h"
#include "app/paths.h"
#include "link_socket/board_info.h"
#include "process/parent_process.h"
#include "sysop/sysop_console.h"
#include "sysop/web_console.h"

namespace frundak::console {

// The board's own console names every way in the board has, in the words of any other console.
std::string BoardBanner(const HostOptions& options) {
    link::BoardInfo board = link::ReadBoardInfo(options.runFolder).value_or(link::BoardInfo{});
    board.listen = options.listenAddress + ":" + std::to_string(options.listenPort);
    return "Waiting for a caller on " + link::WaysInText(board);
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
    // The board's console of a sysop's page: a WebSocket in place of the terminal.
    if (options.socketFd >= 0) {
        if (options.reportFd < 0) return Fail("sysop: --socket needs --report (the board starts these so)");
        sysop::WebConsoleOptions web;
        web.console.runFolder = options.runFolder;
        web.console.follow = options.follow;
        web.console.dataFolder = options.dataFolder;
        web.console.hours = options.hours;
        web.socketFd = options.socketFd;
        web.controlFd = options.reportFd;
        return sysop::RunWebConsole(web);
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
    console.dataFolder = options.dataFolder;
    console.hours = options.hours;
    // Any other console reads whose folder it watches from the board.txt there (sysop_console.cpp).
    if (options.board) console.banner = BoardBanner(options);
    const int code = sysop::RunSysopConsole(console);
    // The board's console quits: the board ends. A console stopped by a signal (the board stopping it,
    // its terminal hanging up, which the board hears itself) leaves the board be.
    if (board && code < 128) board->Signal(SIGTERM);
    return code;
}

}  // namespace frundak::console
