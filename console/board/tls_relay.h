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
//
// The relays are a source of the board's loop beside the gate: two slots a connection (the browser's
// side, the plain end), each side's bytes held in an io::OutputQueue whose size says what is waited on.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/board.h"
#include "io/loop.h"
#include "tls/tls_server.h"

namespace frundak::console {

// A connection through the handshake, for the gate: its plain end and the browser's address.
struct TlsReady {
    int fd = -1;
    std::string peer;
};

class TlsRelays : public io::Source {
public:
    using ReadyTaker = std::function<void(TlsReady plain)>;

    TlsRelays(tls::TlsServer& server, BoardLogSink log, std::size_t most = 512);
    ~TlsRelays() override;

    // Who takes a connection whose handshake is done (the gate); without one its plain end is closed.
    void OnReady(ReadyTaker taker) { takeReady = std::move(taker); }
    // An accepted connection (non-blocking): its handshake begins.
    void Take(int fd, std::string peer, BoardClock::time_point now);
    // Two slots a connection, and the nearest handshake's time limit.
    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;
    std::size_t Count() const { return relays.size(); }

private:
    struct Relay;
    void Handshake(Relay& relay, BoardClock::time_point now);
    void Move(Relay& relay);
    void Log(int level, const std::string& text) const;

    tls::TlsServer& server;
    BoardLogSink log;
    std::size_t most;
    ReadyTaker takeReady;
    std::vector<std::unique_ptr<Relay>> relays;
    std::size_t watched = 0;  // relays in the slots of the last Want
};

}  // namespace frundak::console
