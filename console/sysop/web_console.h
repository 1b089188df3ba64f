// The console of the sysop's page: `frundak-host sysop --socket FD --report FD`, started by the board
// for one WebSocket of a logged-in page (board/sysop_bridge.h). It is the terminal console
// (sysop/sysop_console.h: the same state machine, link and access rules) with the page in place of a
// terminal: its screen goes out as binary messages (UTF-8 and ANSI for an 80 x 25 xterm.js), what the
// console shows as values (sysop/console_view.h) as text messages of JSON, and the page's binary
// messages are the terminal's keys (docs/sysop-page.md).
//
// The board's control socket says "bye REASON" when the session ends; the console then tells the page
// ({"type":"bye"}), closes the WebSocket and ends. The console tells the board where it is attached
// ("attached N", "read-only N", "list") for the log. It ends as well when the page goes (a close, a cut
// line, no answer to two pings 30 s apart), when the board goes, or when the sysop quits at the list.
#pragma once

#include "sysop/sysop_console.h"

namespace frundak::console::sysop {

struct WebConsoleOptions {
    SysopOptions console;  // the folders and the follow rule; its terminal descriptors are not used
    int socketFd = -1;     // the upgraded WebSocket (the 101 sent)
    int controlFd = -1;    // the board's control socket
};

// Runs until the page, the board or the sysop ends it; the exit status.
int RunWebConsole(const WebConsoleOptions& options);

}  // namespace frundak::console::sysop
