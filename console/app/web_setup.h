// The board's web side as the options ask: its listening socket (--web, or the one systemd passed
// with FileDescriptorName=web), the shipped page's files, the gate that serves them, and the sysop's
// page behind it (its files, its logins and sessions, its consoles) and the port's own TLS.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "board/listener.h"
#include "board/sysop_bridge.h"
#include "board/sysop_page.h"
#include "board/tls_relay.h"
#include "board/web_files.h"
#include "board/web_gate.h"
#include "tls/tls_server.h"

namespace frundak::console {

inline constexpr char kWebSocketName[] = "web";  // FileDescriptorName= of the web socket unit

// The board's name as the sysop's page and its pushes show it: "Frundak on HOST".
std::string BoardName();

// Where the page's files are: installed as ../share/frundak/web beside the program, or the build
// tree's web/page/ (the program in build/console). Empty when neither holds the page.
std::string FindWebFolder(const std::string& programFolder);

// Members in the order they are made; the gate goes first as they are destroyed, then the consoles
// (told the board stops and waited for on the board's loop as it stops; one still running is killed),
// the TLS connections and the page.
struct WebSide {
    Listener listener;
    WebFiles files;
    WebFiles sysopFiles;
    std::unique_ptr<tls::TlsServer> tlsServer;
    std::unique_ptr<SysopPage> sysop;
    std::unique_ptr<TlsRelays> tls;
    std::unique_ptr<SysopBridge> consoles;
    std::unique_ptr<WebGate> gate;  // null: no web side
    ~WebSide();
};

// Opens the web side when --web was given or `passedFd` (a socket systemd passed for it) is 0 or
// more; false with *error set when it cannot be opened.
bool OpenWebSide(const HostOptions& options, int passedFd, BoardLogSink log, WebSide& side,
                 std::string* error);

// SIGHUP: the TLS certificate and key read again (a renewed certificate); said in the log.
void ReloadWebSide(WebSide& side, const BoardLogSink& log);

}  // namespace frundak::console
