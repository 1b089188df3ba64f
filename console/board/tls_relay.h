// The board's own TLS on its web port (--web-tls): each accepted connection's handshake is done on the
// board's loop without blocking (tls/tls_server.h), then the connection is carried as plain bytes over
// a socket pair whose other end the web gate takes as if the browser had connected there. So the gate,
// a caller's node (whose WebSocket runs over that end) and a sysop's console process all speak to a
// plain socket, and only the relay here holds the TLS session: no process the board starts needs the
// key, and a node that crashes cannot leak it.
//
// Bounds: a handshake within 10 s; 64 KiB held each way (the side that is ahead is read no further
// until the other takes what is held, so a peer that does not read holds up nobody else); the same
// count of connections as the gate's.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "tls/tls_server.h"

namespace frundak::console {

// A connection through the handshake, for the gate: its plain end and the browser's address.
struct TlsReady {
    int fd = -1;
    std::string peer;
};

class TlsRelays {
public:
    TlsRelays(tls::TlsServer& server, BoardLogSink log, std::size_t most = 512);
    ~TlsRelays();
    TlsRelays(const TlsRelays&) = delete;
    TlsRelays& operator=(const TlsRelays&) = delete;

    // An accepted connection (non-blocking): its handshake begins.
    void Take(int fd, std::string peer, BoardClock::time_point now);
    void AddPolls(std::vector<pollfd>& polled) const;
    // Serves what the poll found from polled[first] on; handshakes finished are appended to `ready`.
    void Serve(const std::vector<pollfd>& polled, std::size_t first, BoardClock::time_point now,
               std::vector<TlsReady>& ready);
    BoardClock::time_point NextDeadline() const;
    std::size_t Count() const { return relays.size(); }

private:
    struct Relay;
    void Handshake(Relay& relay, BoardClock::time_point now, std::vector<TlsReady>& ready);
    void Move(Relay& relay);
    void Log(int level, const std::string& text) const;

    tls::TlsServer& server;
    BoardLogSink log;
    std::size_t most;
    std::vector<std::unique_ptr<Relay>> relays;
};

}  // namespace frundak::console
