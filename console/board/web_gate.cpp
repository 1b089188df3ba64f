#include "board/web_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "board/listener.h"
#include "board/sysop_bridge.h"
#include "board/sysop_page.h"
#include "board/tls_relay.h"
#include "codec/text.h"

namespace frundak::console {
namespace {

constexpr auto kLingerPatience = std::chrono::seconds(2);

struct StatusText {
    int status;
    std::string_view text;
};
constexpr StatusText kStatusTexts[] = {
    {101, "Switching Protocols"},
    {200, "OK"},
    {400, "Bad Request"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {426, "Upgrade Required"},
    {431, "Request Header Fields Too Large"},
    {503, "Service Unavailable"},
};

std::string_view StatusReason(int status) {
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status) return entry.text;
    }
    return "Error";
}

std::string ResponseHead(int status, std::string_view type, std::size_t length, std::string_view extra) {
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(StatusReason(status)) + "\r\n";
    head += "Content-Type: " + std::string(type) + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    head += extra;
    head += "\r\n";
    return head;
}

WebUpgrade Refuse(int status, std::string reason, std::string_view extra = {}) {
    WebUpgrade upgrade;
    upgrade.status = status;
    const std::string body = reason + "\n";
    upgrade.response = ResponseHead(status, "text/plain; charset=utf-8", body.size(), extra) + body;
    upgrade.reason = std::move(reason);
    return upgrade;
}

// The last item of a header a proxy adds to (X-Forwarded-*): the one the trusted proxy itself wrote.
std::optional<std::string> LastItem(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::vector<std::string> items = HeaderList(*value);
    if (items.empty()) return std::nullopt;
    return std::move(items.back());
}

// The board's own page is the one a browser loaded from the Host it now names, over http or https
// (a TLS proxy in front); behind the proxy, from the host and over the scheme the proxy says the
// browser asked for.
std::vector<std::string> OwnOrigins(const HttpRequest& request, bool fromProxy) {
    std::optional<std::string> host = request.Header("host");
    std::vector<std::string> schemes{"http", "https"};
    if (fromProxy) {
        if (std::optional<std::string> forwarded = LastItem(request.Header("x-forwarded-host")))
            host = forwarded;
        const std::optional<std::string> proto = LastItem(request.Header("x-forwarded-proto"));
        if (proto && (Lower(*proto) == "http" || Lower(*proto) == "https")) schemes = {Lower(*proto)};
    }
    std::vector<std::string> own;
    if (!host || host->empty()) return own;
    for (const std::string& scheme : schemes) own.push_back(scheme + "://" + Lower(*host));
    return own;
}

// Other origins only as the sysop listed them. The whole origin is compared: a host that merely ends
// with the board's (evilbbs.example for bbs.example) is another site.
bool OriginAllowed(const std::optional<std::string>& origin, const std::vector<std::string>& own,
                   const std::vector<std::string>& origins) {
    if (!origin) return true;
    const std::string asked = Lower(*origin);
    if (std::find(own.begin(), own.end(), asked) != own.end()) return true;
    return std::any_of(origins.begin(), origins.end(), [&asked](const std::string& allowed) {
        std::string trimmed = Lower(allowed);
        while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
        return trimmed == asked;
    });
}

// A text from the request for a close frame's reason: printable ASCII (a reason must be UTF-8), short
// enough for a control frame.
std::string CloseReason(std::string_view text) {
    std::string reason;
    for (char c : text.substr(0, 123)) reason += c >= 0x20 && c < 0x7f ? c : '?';
    return reason;
}

// The board's own machine: a browser there reaches the page without crossing a network.
bool IsLoopback(const std::string& address) {
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return false;
    static const unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, kLoopback6, 16) == 0 ||
           (std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127);
}

// How long a POST's form is: its Content-Length, or why it cannot be taken (the status to answer).
struct BodyLength {
    std::size_t length = 0;
    int refusal = 0;
};
BodyLength PostBodyLength(const HttpRequest& request) {
    if (request.Header("transfer-encoding")) return {0, 400};
    const std::optional<std::string> length = request.Header("content-length");
    if (!length) return {0, 411};
    std::size_t value = 0;
    if (length->empty() || length->size() > 9) return {0, length->empty() ? 400 : 413};
    for (char c : *length) {
        if (c < '0' || c > '9') return {0, 400};
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value > kLongestSysopBody) return {0, 413};
    return {value, 0};
}

bool IsAddress(const std::string& text) {
    unsigned char scratch[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), scratch) == 1 || inet_pton(AF_INET6, text.c_str(), scratch) == 1;
}

SysopAsker AskerOf(const std::string& peer, bool tls, const HttpRequest& request, const std::string& proxy) {
    SysopAsker asker;
    asker.address = CallerAddress(request, peer, proxy);
    asker.fromProxy = !proxy.empty() && peer == proxy;
    asker.loopback = !asker.fromProxy && IsLoopback(peer);
    asker.tls = tls;
    return asker;
}

}  // namespace

WebUpgrade AnswerUpgrade(const HttpRequest& request, const std::vector<std::string>& origins,
                         UpgradeAsked asked) {
    const std::optional<std::string> upgrade = request.Header("upgrade");
    if (!upgrade || !HeaderHasToken(*upgrade, "websocket")) {
        return Refuse(426, "This address takes WebSocket calls only", "Upgrade: websocket\r\n");
    }
    const std::optional<std::string> connection = request.Header("connection");
    if (request.version != "HTTP/1.1" || !connection || !HeaderHasToken(*connection, "upgrade")) {
        return Refuse(400, "A WebSocket upgrade needs HTTP/1.1 and Connection: Upgrade");
    }
    if (request.Header("sec-websocket-version") != "13") {
        return Refuse(426, "Only WebSocket version 13 is spoken", "Sec-WebSocket-Version: 13\r\n");
    }
    const std::optional<std::string> key = request.Header("sec-websocket-key");
    if (!key || !IsWebSocketKey(*key)) return Refuse(400, "The Sec-WebSocket-Key is missing or malformed");
    const std::optional<std::string> offered = request.Header("sec-websocket-protocol");
    const std::optional<WebProtocol> protocol = ChooseWebProtocol(offered);
    if (!protocol) return Refuse(400, "The subprotocols spoken are telnet, binary and plain");
    // A client waits for the 101 before it sends a frame (RFC 6455, 4.1): bytes already here are no
    // client of the protocol.
    if (asked.bytesAfterHead) return Refuse(400, "Nothing may follow the upgrade request before its answer");
    WebUpgrade accepted;
    accepted.status = 101;
    accepted.protocol = *protocol;
    accepted.response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    accepted.response += "Sec-WebSocket-Accept: " + WebSocketAccept(*key) + "\r\n";
    if (offered)
        accepted.response += "Sec-WebSocket-Protocol: " + std::string(WebProtocolName(*protocol)) + "\r\n";
    accepted.response += "\r\n";
    const std::optional<std::string> origin = request.Header("origin");
    const std::vector<std::string> own = OwnOrigins(request, asked.fromProxy);
    if (!OriginAllowed(origin, own, origins)) {
        WebUpgrade refused;
        refused.status = 403;
        refused.reason = "Calls from the page at " + origin.value_or("") + " are not taken";
        refused.response =
            accepted.response + WebSocketCloseFrame(kWebClosePolicy, CloseReason(refused.reason));
        std::string pages;
        for (const std::string& page : own) pages += (pages.empty() ? "" : " or ") + page;
        refused.reason +=
            " (the board's own page is " + (pages.empty() ? std::string("unknown: no Host") : pages) + ")";
        return refused;
    }
    return accepted;
}

std::string CallerAddress(const HttpRequest& request, const std::string& peer, const std::string& proxy) {
    if (proxy.empty() || peer != proxy) return peer;
    const std::optional<std::string> forwarded = request.Header("x-forwarded-for");
    if (!forwarded) return peer;
    const std::vector<std::string> hops = HeaderList(*forwarded);
    if (hops.empty() || !IsAddress(hops.back())) return peer;
    return hops.back();
}

WebGate::WebGate(WebGateConfig configValue, BoardLogSink logValue)
    : config(std::move(configValue)), log(std::move(logValue)) {
    if (config.sysop != nullptr)
        config.sysop->OnLockout([this](const std::string& text) { consoleNotice = text; });
    // A connection through the board's TLS is served as if the browser had connected to its plain end.
    if (config.tls != nullptr) {
        // It may be read at the next turn (the relay's turn comes after the gate's).
        config.tls->OnReady([this](TlsReady plain) {
            if (Admit(plain.fd, std::move(plain.peer), true, BoardClock::now())) Promote();
        });
    }
}

WebGate::~WebGate() {
    if (config.tls != nullptr) config.tls->OnReady(nullptr);
    for (const Connection& connection : connections) {
        if (connection.fd >= 0) close(connection.fd);
    }
}

void WebGate::Log(int level, const std::string& text) const {
    if (log) log(level, text);
}

std::vector<io::Source*> WebGate::Sources() {
    std::vector<io::Source*> sources = {this};
    if (config.tls != nullptr) sources.push_back(config.tls);
    if (config.consoles != nullptr) sources.push_back(config.consoles);
    return sources;
}

void WebGate::Stop() {
    if (config.consoles != nullptr) config.consoles->EndAll("The board is stopping.");
}

bool WebGate::Stopped() const { return config.consoles == nullptr || config.consoles->Ended(); }

io::Source* WebGate::ConsolesSource() { return config.consoles; }

void WebGate::Want(io::Wants& wants) {
    wants.Watch(config.listenFd, POLLIN);
    for (const Connection& connection : connections) {
        const short events = connection.stage == Stage::Held || connection.stage == Stage::Waiting ? short{0}
                             : connection.stage == Stage::Writing ? connection.out.Events()
                                                                  : short{POLLIN};
        wants.Watch(connection.fd, events);
        wants.Due(connection.until);
    }
    watched = connections.size();
    watchedLogins = config.sysop != nullptr;
    if (!watchedLogins) return;
    wants.Watch(config.sysop->ReadyFd(), POLLIN);
    // A session that expires ends its consoles.
    if (config.consoles != nullptr && config.consoles->Count() > 0) {
        if (const auto expiry = config.sysop->NextExpiry()) {
            const auto left = std::chrono::duration_cast<BoardClock::duration>(*expiry - SysopClock::now());
            wants.Due(wants.Now() + std::max(left, BoardClock::duration::zero()) +
                      std::chrono::milliseconds(10));
        }
    }
}

void WebGate::Accept(BoardClock::time_point now) {
    for (;;) {
        const int fd = accept4(config.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                Log(kBoardLogError, std::string("Cannot accept a web connection: ") + std::strerror(errno));
            }
            return;
        }
        std::string peer = PeerAddress(fd);
        if (config.tls != nullptr) {
            config.tls->Take(fd, std::move(peer), now);
        } else {
            Admit(fd, std::move(peer), false, now);
        }
    }
}

// A connection from `peer` (a plain one, or the plain end of one the board's TLS carries) is served
// unless the bounds say no.
bool WebGate::Admit(int fd, std::string peer, bool tls, BoardClock::time_point now) {
    const bool proxied = !config.proxy.empty() && peer == config.proxy;
    if (connections.size() >= config.most || (!proxied && openFrom[peer] >= config.perAddressOpen)) {
        close(fd);
        if (connections.size() < config.most) Crowded(peer);
        if (openFrom[peer] == 0) openFrom.erase(peer);
        return false;
    }
    ++openFrom[peer];
    Connection& connection = connections.emplace_back();
    connection.fd = fd;
    connection.peer = std::move(peer);
    connection.tls = tls;
    connection.until = now + config.handshakeLimit;
    return true;
}

// Said once for an address (of the latest 1024 it was said for), however long its flood goes on.
void WebGate::Crowded(const std::string& peer) {
    if (std::find(toldCrowded.begin(), toldCrowded.end(), peer) != toldCrowded.end()) return;
    if (toldCrowded.size() >= 1024) toldCrowded.pop_front();
    toldCrowded.push_back(peer);
    Log(kBoardLogWarning, "Web: " + peer + " has " + std::to_string(config.perAddressOpen) +
                              " connections open, the most one address may; more from there are closed");
}

// Each address has at most perAddress requests being read; its other connections wait their turn in
// the order they came.
void WebGate::Promote() {
    for (Connection& connection : connections) {
        if (connection.stage != Stage::Held) continue;
        const auto reading =
            std::count_if(connections.begin(), connections.end(), [&](const Connection& other) {
                return other.stage == Stage::Reading && other.peer == connection.peer;
            });
        if (static_cast<std::size_t>(reading) < config.perAddress) connection.stage = Stage::Reading;
    }
}

void WebGate::Respond(Connection& connection, int status, std::string_view text, BoardClock::time_point now) {
    const std::string body = std::string(text) + "\n";
    StartAnswer(connection, ResponseHead(status, "text/plain; charset=utf-8", body.size(), {}) + body, {},
                now);
}

void WebGate::StartAnswer(Connection& connection, std::string_view head, std::string_view body,
                          BoardClock::time_point now) {
    connection.out.Append(head);
    connection.out.AppendBorrowed(body);
    connection.stage = Stage::Writing;
    connection.until = now + config.responseLimit;
    Write(connection);
}

void WebGate::Answer(Connection& connection, const HttpRequest& request, bool extra,
                     BoardClock::time_point now) {
    if (config.sysop != nullptr && SysopPage::Owns(request.Path())) {
        if (request.Path() == "/sysop/ws") {
            OpenConsole(connection, request, now);
            return;
        }
        const HttpParse parsed = ParseHttpHead(connection.in);
        AnswerSysop(connection, request, std::string_view(connection.in).substr(parsed.used), now);
        return;
    }
    if (request.method != "GET") {
        Respond(connection, 405, "Only GET is served", now);
        return;
    }
    const std::string path = request.Path();
    if (path == "/ws") {
        const bool proxied = !config.proxy.empty() && connection.peer == config.proxy;
        WebUpgrade upgrade = AnswerUpgrade(request, config.origins, UpgradeAsked{proxied, extra});
        const std::string address = CallerAddress(request, connection.peer, config.proxy);
        if (upgrade.status != 101) {
            Log(kBoardLogNote, "A web caller from " + address + " was refused: " + upgrade.reason);
            StartAnswer(connection, upgrade.response, {}, now);
            return;
        }
        connection.handOff = HandOff::Call;
        connection.call = WebCall{-1, address, upgrade.protocol};
        StartAnswer(connection, upgrade.response, {}, now);
        return;
    }
    const WebFile* file = config.files != nullptr ? config.files->Find(path) : nullptr;
    if (file == nullptr) {
        Respond(connection, 404, "Not found", now);
        return;
    }
    std::string error;
    connection.file = file->Read(&error);
    if (!connection.file) {
        Respond(connection, 404, "Not found", now);
        return;
    }
    StartAnswer(connection, ResponseHead(200, file->type, connection.file->size(), {}), *connection.file,
                now);
}

void WebGate::Read(Connection& connection, BoardClock::time_point now) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            connection.in.append(buffer, static_cast<std::size_t>(got));
            if (connection.in.size() > kLongestHttpHead + kLongestSysopBody) break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            connection.done = true;
            return;
        }
        break;
    }
    const HttpParse parse = ParseHttpHead(connection.in);
    switch (parse.state) {
        case HttpHead::Incomplete:
            return;
        case HttpHead::TooLarge:
            Respond(connection, 431, "The request is too large", now);
            return;
        case HttpHead::Malformed:
            Respond(connection, 400, "The request is malformed", now);
            return;
        case HttpHead::Complete:
            // A sysop's POST waits for its form.
            if (config.sysop != nullptr && parse.request.method == "POST" &&
                SysopPage::Owns(parse.request.Path())) {
                const BodyLength body = PostBodyLength(parse.request);
                if (body.refusal != 0) {
                    SendSysop(
                        connection,
                        SysopAnswer{
                            body.refusal, "text/plain; charset=utf-8", "The form cannot be taken\n", {}, {}},
                        now);
                    return;
                }
                if (connection.in.size() < parse.used + body.length) return;
                connection.in.resize(parse.used + body.length);
            }
            Answer(connection, parse.request, parse.used < connection.in.size(), now);
            return;
    }
}

void WebGate::SendSysop(Connection& connection, const SysopAnswer& answer, BoardClock::time_point now) {
    connection.file = answer.file;
    StartAnswer(connection, SysopAnswerHead(answer) + answer.body,
                answer.file ? std::string_view(*answer.file) : std::string_view(), now);
}

void WebGate::AnswerSysop(Connection& connection, const HttpRequest& request, std::string_view body,
                          BoardClock::time_point now) {
    const SysopAsker asker = AskerOf(connection.peer, connection.tls, request, config.proxy);
    SysopPage::Reply reply = config.sysop->Handle(request, body, asker, SysopClock::now());
    if (reply.answer) {
        SendSysop(connection, *reply.answer, now);
        return;
    }
    connection.ticket = reply.ticket;
    connection.stage = Stage::Waiting;
    connection.until = now + config.responseLimit;
}

// The console's WebSocket: the session and the Origin checked before the upgrade; once the 101 is out,
// the socket is the console process's.
void WebGate::OpenConsole(Connection& connection, const HttpRequest& request, BoardClock::time_point now) {
    const SysopAsker asker = AskerOf(connection.peer, connection.tls, request, config.proxy);
    SysopPage::ConsoleGrant grant = config.sysop->CheckConsole(request, asker, SysopClock::now());
    if (grant.session && (config.consoles == nullptr || !config.consoles->Room(grant.session->id))) {
        grant.session.reset();
        grant.why = "too many consoles are open";
        grant.refusal = SysopAnswer{503, "text/plain; charset=utf-8", "Too many consoles are open\n", {}, {}};
    }
    if (!grant.session) {
        Log(kBoardLogNote, "A sysop console from " + asker.address + " was refused: " + grant.why);
        SendSysop(connection, grant.refusal, now);
        return;
    }
    connection.handOff = HandOff::Console;
    connection.session = grant.session->id;
    connection.sysop = grant.session->sysop;
    connection.call = WebCall{-1, asker.address, WebProtocol::Binary};
    StartAnswer(connection, grant.accept, {}, now);
}

// The logins the pool has checked, answered.
void WebGate::AnswerLogins(BoardClock::time_point now) {
    for (auto& [ticket, answer] : config.sysop->TakeLogins(SysopClock::now())) {
        for (Connection& connection : connections) {
            if (connection.stage != Stage::Waiting || connection.ticket != ticket) continue;
            SendSysop(connection, answer, now);
        }
    }
}

// The consoles of sessions that ended (a logout, an expiry, the sysop deleted) told to end.
void WebGate::EndConsoles() {
    if (config.sysop == nullptr || config.consoles == nullptr) return;
    for (uint64_t session : config.sysop->TakeLoggedOut()) config.consoles->End(session, "Logged out.");
    for (uint64_t session : config.consoles->Sessions()) {
        if (!config.sysop->Alive(session, SysopClock::now()))
            config.consoles->End(session, "The session has ended: log in again.");
    }
}

void WebGate::Write(Connection& connection) {
    if (!connection.out.SendToSocket(connection.fd)) {
        connection.done = true;
    } else if (connection.out.Empty()) {
        if (connection.handOff == HandOff::None) {
            Linger(connection);
        } else {
            HandOn(connection);
        }
    }
}

// The 101 is out: the socket is a node's call (blocking, as a node is handed it) or a console's.
void WebGate::HandOn(Connection& connection) {
    connection.done = true;
    if (connection.handOff == HandOff::Console) {
        // The bridge owns the socket from here on, whether its console starts or not.
        if (config.consoles != nullptr)
            config.consoles->Open(std::exchange(connection.fd, -1), connection.session, connection.sysop,
                                  connection.call.address);
        return;
    }
    if (!takeCall) return;
    const int flags = fcntl(connection.fd, F_GETFL);
    if (flags >= 0) fcntl(connection.fd, F_SETFL, flags & ~O_NONBLOCK);
    WebCall call = std::move(connection.call);
    call.fd = std::exchange(connection.fd, -1);
    takeCall(std::move(call));
}

// The answer is out and the board's side shut; what the client still sends is read out until it
// closes, so that the close is no reset that could throw the answer away unread.
void WebGate::Linger(Connection& connection) {
    shutdown(connection.fd, SHUT_WR);
    connection.stage = Stage::Lingering;
    connection.until = std::min(connection.until, BoardClock::now() + kLingerPatience);
}

// The connections as Want listed them (those admitted since are served from the next turn), then the
// login pool's slot.
void WebGate::Ready(std::span<const pollfd> got, io::Clock::time_point now) {
    const std::size_t known = std::min({watched, connections.size(), got.size() - 1});
    if (watchedLogins && 1 + watched < got.size() && got[1 + watched].revents != 0) AnswerLogins(now);
    for (std::size_t i = 0; i < known; ++i) {
        Connection& connection = connections[i];
        const short revents = got[1 + i].fd == connection.fd ? got[1 + i].revents : short{0};
        if (connection.done) continue;
        if (now >= connection.until) {
            // A request that never came whole is told so once, if the socket takes it at once.
            const bool asking = connection.stage == Stage::Reading || connection.stage == Stage::Held;
            if (asking) Respond(connection, 408, "The request took too long", now);
            if (!asking || connection.stage == Stage::Writing) connection.done = true;
            continue;
        }
        if (revents == 0) continue;
        switch (connection.stage) {
            case Stage::Waiting:  // a login being checked
            case Stage::Held:
                // Not read yet, but a socket that failed or was closed both ways is let go.
                if ((revents & (POLLHUP | POLLERR)) != 0) connection.done = true;
                break;
            case Stage::Reading:
                Read(connection, now);
                break;
            case Stage::Writing:
                Write(connection);
                break;
            case Stage::Lingering: {
                char scratch[4096];
                const ssize_t count = recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) connection.done = true;
                break;
            }
        }
    }
    std::erase_if(connections, [this](const Connection& connection) {
        if (!connection.done) return false;
        if (connection.fd >= 0) close(connection.fd);
        if (const auto found = openFrom.find(connection.peer);
            found != openFrom.end() && --found->second == 0)
            openFrom.erase(found);
        return true;
    });
    // After the connections that ended are gone: their places are free for the newcomers.
    if (!got.empty() && got[0].revents != 0) Accept(now);
    Promote();
    EndConsoles();
}

}  // namespace frundak::console
