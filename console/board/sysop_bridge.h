// The sysop's page's consoles: one console process a WebSocket (`frundak-host sysop --socket 3
// --report 4`), started by the board once the upgrade's checks passed, handed the upgraded socket
// and a control socket. The console is the one `frundak-host sysop` runs: the same state machine, the
// same link to the nodes and the same access rules; it speaks the page's WebSocket itself
// (sysop/web_console.h), so the board relays nothing of it (over the board's own TLS the relay of
// board/tls_relay.h carries it as it carries every connection). A crash ends one console.
//
// The control socket carries lines: the board says "bye REASON" when the console's session ends
// (logout, expiry, the sysop deleted) or the board stops, and the console says "attached N",
// "read-only N" and "list" as it goes, for the log, which names the sysop and the address.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"

namespace frundak::console {

struct SysopBridgeConfig {
    std::string program = "/proc/self/exe";
    std::string programName = "frundak-host";
    std::vector<std::string> arguments;  // after "sysop": --run, --data, --config, --no-follow ...
    std::size_t most = 32;               // consoles at once
    std::size_t perSession = 4;
};

class SysopBridge {
public:
    SysopBridge(SysopBridgeConfig config, BoardLogSink log);
    ~SysopBridge();  // every console told the board stops, and waited for a moment
    SysopBridge(const SysopBridge&) = delete;
    SysopBridge& operator=(const SysopBridge&) = delete;

    // Whether a console may be opened for the session now (bounded in all and per session).
    bool Room(uint64_t session) const;
    // Starts a console on the upgraded socket (the 101 sent); the socket is the bridge's from here on.
    bool Open(int fd, uint64_t session, const std::string& sysop, const std::string& address);
    // Ends the session's consoles with a bye.
    void End(uint64_t session, const std::string& reason);
    std::vector<uint64_t> Sessions() const;  // those with a console open

    void AddPolls(std::vector<pollfd>& polled) const;
    void Serve(const std::vector<pollfd>& polled, std::size_t first);
    std::size_t Count() const { return consoles.size(); }

private:
    struct Console {
        pid_t pid = -1;
        int control = -1;
        uint64_t session = 0;
        std::string sysop;
        std::string address;
        std::string said;    // the control socket's last line, not yet ended
        bool ended = false;  // told to end (bye sent)
        bool gone = false;   // its control socket closed: reap it
    };
    void Read(Console& console);
    void Tell(Console& console, const std::string& line);
    void Log(int level, const std::string& text) const;

    SysopBridgeConfig config;
    BoardLogSink log;
    std::vector<Console> consoles;
    std::vector<Console> reaping;  // ended, their process not yet reaped
};

}  // namespace frundak::console
