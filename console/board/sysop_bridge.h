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
//
// The bridge is a source of the board's loop: each console's control socket (its lines out through an
// io::OutputQueue) and, for a console that has ended, its pidfd until it is reaped. When the board
// stops, every console is told so (EndAll) and the board's loop runs until they have ended (Ended);
// one still there when the bridge goes is killed.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"
#include "io/loop.h"
#include "io/output_queue.h"

namespace frundak::console {

struct SysopBridgeConfig {
    std::string program = "/proc/self/exe";
    std::string programName = "frundak-host";
    std::vector<std::string> arguments;  // after "sysop": --run, --data, --config, --no-follow ...
    std::size_t most = 32;               // consoles at once
    std::size_t perSession = 4;
};

class SysopBridge : public io::Source {
public:
    SysopBridge(SysopBridgeConfig config, BoardLogSink log);
    ~SysopBridge() override;  // a console still running is killed and reaped

    // Whether a console may be opened for the session now (bounded in all and per session).
    bool Room(uint64_t session) const;
    // Starts a console on the upgraded socket (the 101 sent); the socket is the bridge's from here on.
    bool Open(int fd, uint64_t session, const std::string& sysop, const std::string& address);
    // Ends the session's consoles with a bye.
    void End(uint64_t session, const std::string& reason);
    void EndAll(const std::string& reason);
    std::vector<uint64_t> Sessions() const;  // those with a console open
    // No console runs, none waits to be reaped.
    bool Ended() const { return consoles.empty() && reaping.empty(); }

    // A slot a console (its control socket), then one a console being reaped (its pidfd).
    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;
    std::size_t Count() const { return consoles.size(); }

private:
    struct Console {
        pid_t pid = -1;
        int pidfd = -1;  // readable once the process has ended; -1 where the kernel has none
        int control = -1;
        uint64_t session = 0;
        std::string sysop;
        std::string address;
        std::string said;     // the control socket's last line, not yet ended
        io::OutputQueue out;  // lines for the console
        bool ended = false;   // told to end (bye queued)
        bool gone = false;    // its control socket closed: reap it
    };
    void Read(Console& console);
    void Tell(Console& console, const std::string& line);
    void Reap(io::Clock::time_point now);
    void Log(int level, const std::string& text) const;

    SysopBridgeConfig config;
    BoardLogSink log;
    std::vector<Console> consoles;
    std::vector<Console> reaping;     // ended, their process not yet reaped
    std::size_t watchedConsoles = 0;  // in the slots of the last Want
    std::size_t watchedReaping = 0;
};

}  // namespace frundak::console
