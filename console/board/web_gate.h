// The board's web side: where a browser gets the caller's page and opens a call. The board answers
// every plain HTTP request itself, on its one loop and without blocking: the shipped files by their
// fixed names (board/web_files.h), GET only, one request a connection. `GET /ws` with a good WebSocket
// upgrade is answered 101 and handed to the board as a call, which then gets a node as a telnet call
// does; nothing else ever reaches a node.
//
// Bounds: a request head of 8 KiB, complete within 10 s of the connect; at most 4 requests of one
// address in progress (more connections of it wait, unread, within the same 10 s, so a browser that
// opens six at once is served and a flood is not); at most 32 connections of one address open, idle
// ones included (more are closed at once, and the log says so once for the address), so that one
// address never holds more than a sixteenth of the 512 connections in all; a response taken within
// 30 s. An upgrade must come from the board's own page (Origin naming the Host it asked) or an origin
// the sysop allowed; a client with no Origin is no browser and is let in. A browser shows its page
// nothing of an HTTP refusal, so a refused Origin is told in the protocol: the upgrade is answered and
// at once closed (1008) with the reason; no call is made.
//
// The gate is a source of the board's loop: its listener, every connection and the login pool's
// answers, each answer written from an io::OutputQueue (a shipped file's bytes borrowed, never copied)
// as the socket takes it; an upgrade's 101 goes through the queue too, and the socket is handed on once
// it is out. The sysop page's consoles (board/sysop_bridge.h) and the port's own TLS
// (board/tls_relay.h) are sources of the same loop beside it (Sources()).
//
// Behind a reverse proxy every connection comes from the proxy: X-Forwarded-For, X-Forwarded-Host and
// X-Forwarded-Proto are believed from the proxy's address alone, and then the last item of each (the
// one the proxy itself added) is the caller's address and the page's host and scheme. The proxy's own
// connections are not bounded by address: they are every caller's.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/web_files.h"
#include "codec/http_request.h"
#include "codec/web_socket.h"
#include "io/loop.h"
#include "io/output_queue.h"

namespace frundak::console {

class SysopPage;
class SysopBridge;
class TlsRelays;
struct SysopAnswer;

struct WebGateConfig {
    int listenFd = -1;
    const WebFiles* files = nullptr;
    std::vector<std::string> origins;  // allowed besides the board's own page, as "https://host:port"
    std::string proxy;                 // the reverse proxy's address, whose X-Forwarded-For is believed
    std::chrono::milliseconds handshakeLimit{10'000};
    std::chrono::milliseconds responseLimit{30'000};
    std::size_t perAddress = 4;       // requests being read
    std::size_t perAddressOpen = 32;  // connections open, idle ones included
    std::size_t most = 512;
    // The sysop's page under /sysop (board/sysop_page.h) and its consoles; null: /sysop is not found.
    SysopPage* sysop = nullptr;
    SysopBridge* consoles = nullptr;
    // The board's own TLS: every connection accepted goes through its handshake first.
    TlsRelays* tls = nullptr;
};

// An upgraded connection for a node: blocking, close-on-exec; the 101 has been sent.
struct WebCall {
    int fd = -1;
    std::string address;  // the caller's, through a trusted proxy
    WebProtocol protocol = WebProtocol::Telnet;
};

// What the board answers an upgrade request, without I/O: the status and headers of a refusal, or the
// 101 with the protocol chosen. A refused Origin (403) is answered with a 101 and a close frame that
// says why, for the page to show.
struct WebUpgrade {
    int status = 0;  // 101 when accepted
    std::string reason;
    std::string response;  // everything to send
    WebProtocol protocol = WebProtocol::Telnet;
};
struct UpgradeAsked {
    bool fromProxy = false;       // the request came from --web-proxy: its X-Forwarded-* are believed
    bool bytesAfterHead = false;  // bytes came after the head, before its answer
};
WebUpgrade AnswerUpgrade(const HttpRequest& request, const std::vector<std::string>& origins,
                         UpgradeAsked asked);
// The caller's address of a request that came from `peer`.
std::string CallerAddress(const HttpRequest& request, const std::string& peer, const std::string& proxy);

class WebGate : public io::Source {
public:
    using CallTaker = std::function<void(WebCall call)>;

    WebGate(WebGateConfig config, BoardLogSink log);
    ~WebGate() override;

    // Who takes the calls that upgraded (the board: a node for each); without one they are closed.
    void OnCall(CallTaker taker) { takeCall = std::move(taker); }
    // The listener's slot, then one a connection: room while its answer waits, input while it is read or
    // lingers, a hang-up only while it waits its turn; the nearest of their time limits.
    // Then the login pool's answers, and the nearest session expiry while consoles are open.
    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;
    // What goes on the board's loop: the gate, then the TLS relays and the consoles where there are.
    std::vector<io::Source*> Sources();
    // The board stops: the consoles are told so. Stopped once every console has ended (its source stays
    // on the loop until then).
    void Stop();
    bool Stopped() const;
    io::Source* ConsolesSource();
    std::size_t Open() const { return connections.size(); }
    // A line for the sysop consoles' bottom row (a sysop login locked out) since the last call.
    std::optional<std::string> TakeConsoleNotice() { return std::exchange(consoleNotice, std::nullopt); }

private:
    // Waiting: a sysop's login being checked by the login pool.
    enum class Stage { Held, Reading, Waiting, Writing, Lingering };
    // Where the socket goes once its answer (a 101) is out: nowhere (it lingers and closes), a node's
    // call, a sysop's console.
    enum class HandOff { None, Call, Console };
    struct Connection {
        int fd = -1;
        std::string peer;
        bool tls = false;  // carried by the board's own TLS (its fd is the plain end)
        uint64_t ticket = 0;
        Stage stage = Stage::Held;
        BoardClock::time_point until;
        std::string in;
        io::OutputQueue out;  // the answer: its head, then a shipped file's bytes (borrowed)
        std::shared_ptr<const std::string> file;  // the shipped file `out` borrows, read for this answer
        HandOff handOff = HandOff::None;
        WebCall call;          // a call's address and protocol
        uint64_t session = 0;  // a console's session and sysop
        std::string sysop;
        bool done = false;
    };

    void Accept(BoardClock::time_point now);
    bool Admit(int fd, std::string peer, bool tls, BoardClock::time_point now);
    void AnswerSysop(Connection& connection, const HttpRequest& request, std::string_view body,
                     BoardClock::time_point now);
    void OpenConsole(Connection& connection, const HttpRequest& request, BoardClock::time_point now);
    void SendSysop(Connection& connection, const SysopAnswer& answer, BoardClock::time_point now);
    void AnswerLogins(BoardClock::time_point now);
    void EndConsoles();
    void Read(Connection& connection, BoardClock::time_point now);
    void Answer(Connection& connection, const HttpRequest& request, bool extra, BoardClock::time_point now);
    void Respond(Connection& connection, int status, std::string_view text, BoardClock::time_point now);
    // The one start of every answer: what goes, and its time limit.
    void StartAnswer(Connection& connection, std::string_view head, std::string_view body,
                     BoardClock::time_point now);
    void Write(Connection& connection);
    void HandOn(Connection& connection);
    void Linger(Connection& connection);
    void Promote();
    void Crowded(const std::string& peer);
    void Log(int level, const std::string& text) const;

    WebGateConfig config;
    BoardLogSink log;
    CallTaker takeCall;
    std::vector<Connection> connections;
    std::unordered_map<std::string, std::size_t> openFrom;  // connections open, by address
    std::deque<std::string> toldCrowded;  // addresses the log named as past the bound, the latest 1024
    std::optional<std::string> consoleNotice;
    std::size_t watched = 0;     // connections in the slots of the last Want
    bool watchedLogins = false;  // the login pool's slot after them
};

}  // namespace frundak::console
