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

bool IsAddress(const std::string& text) {
    unsigned char scratch[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), scratch) == 1 || inet_pton(AF_INET6, text.c_str(), scratch) == 1;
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
    : config(std::move(configValue)), log(std::move(logValue)) {}

WebGate::~WebGate() {
    for (const Connection& connection : connections) close(connection.fd);
}

void WebGate::Log(int level, const std::string& text) const {
    if (log) log(level, text);
}

void WebGate::AddPolls(std::vector<pollfd>& polled) const {
    polled.push_back({config.listenFd, POLLIN, 0});
    for (const Connection& connection : connections) {
        const short events = connection.stage == Stage::Held      ? short{0}
                             : connection.stage == Stage::Writing ? short{POLLOUT}
                                                                  : short{POLLIN};
        polled.push_back({connection.fd, events, 0});
    }
}

BoardClock::time_point WebGate::NextDeadline() const {
    BoardClock::time_point next = BoardClock::time_point::max();
    for (const Connection& connection : connections) next = std::min(next, connection.until);
    return next;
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
        const bool proxied = !config.proxy.empty() && peer == config.proxy;
        if (connections.size() >= config.most || (!proxied && openFrom[peer] >= config.perAddressOpen)) {
            close(fd);
            if (connections.size() < config.most) Crowded(peer);
            if (openFrom[peer] == 0) openFrom.erase(peer);
            continue;
        }
        ++openFrom[peer];
        connections.push_back(
            Connection{fd, std::move(peer), Stage::Held, now + config.handshakeLimit, {}, {}, {}, 0, false});
    }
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
    connection.head = ResponseHead(status, "text/plain; charset=utf-8", body.size(), {}) + body;
    connection.body = {};
    connection.stage = Stage::Writing;
    connection.until = now + config.responseLimit;
    Write(connection, now);
}

void WebGate::Answer(Connection& connection, const HttpRequest& request, bool extra,
                     BoardClock::time_point now, std::vector<WebCall>& calls) {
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
            connection.head = std::move(upgrade.response);
            connection.body = {};
            connection.stage = Stage::Writing;
            connection.until = now + config.responseLimit;
            Write(connection, now);
            return;
        }
        // The answer is a few hundred bytes on a socket that has sent nothing yet: it goes in whole.
        const ssize_t sent = send(connection.fd, upgrade.response.data(), upgrade.response.size(),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(upgrade.response.size())) {
            const int flags = fcntl(connection.fd, F_GETFL);
            if (flags >= 0) fcntl(connection.fd, F_SETFL, flags & ~O_NONBLOCK);
            calls.push_back(WebCall{connection.fd, address, upgrade.protocol});
            connection.fd = -1;
        }
        connection.done = true;
        return;
    }
    const WebFile* file = config.files != nullptr ? config.files->Find(path) : nullptr;
    if (file == nullptr) {
        Respond(connection, 404, "Not found", now);
        return;
    }
    connection.head = ResponseHead(200, file->type, file->body.size(), {});
    connection.body = file->body;
    connection.stage = Stage::Writing;
    connection.until = now + config.responseLimit;
    Write(connection, now);
}

void WebGate::Read(Connection& connection, BoardClock::time_point now, std::vector<WebCall>& calls) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            connection.in.append(buffer, static_cast<std::size_t>(got));
            if (connection.in.size() > kLongestHttpHead) break;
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
            Answer(connection, parse.request, parse.used < connection.in.size(), now, calls);
            return;
    }
}

void WebGate::Write(Connection& connection, BoardClock::time_point /*now*/) {
    for (;;) {
        const std::size_t total = connection.head.size() + connection.body.size();
        if (connection.sent >= total) {
            Linger(connection);
            return;
        }
        const bool inHead = connection.sent < connection.head.size();
        const char* from = inHead ? connection.head.data() + connection.sent
                                  : connection.body.data() + (connection.sent - connection.head.size());
        const std::size_t size = inHead ? connection.head.size() - connection.sent : total - connection.sent;
        const ssize_t count = send(connection.fd, from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            connection.sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        connection.done = true;
        return;
    }
}

// The answer is out and the board's side shut; what the client still sends is read out until it
// closes, so that the close is no reset that could throw the answer away unread.
void WebGate::Linger(Connection& connection) {
    shutdown(connection.fd, SHUT_WR);
    connection.stage = Stage::Lingering;
    connection.until = std::min(connection.until, BoardClock::now() + kLingerPatience);
}

void WebGate::Serve(const std::vector<pollfd>& polled, std::size_t first, BoardClock::time_point now,
                    std::vector<WebCall>& calls) {
    const std::size_t known = connections.size();
    for (std::size_t i = 0; i < known && first + 1 + i < polled.size(); ++i) {
        Connection& connection = connections[i];
        const short revents = polled[first + 1 + i].revents;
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
            case Stage::Held:
                // Not read yet, but a socket that failed or was closed both ways is let go.
                if ((revents & (POLLHUP | POLLERR)) != 0) connection.done = true;
                break;
            case Stage::Reading:
                Read(connection, now, calls);
                break;
            case Stage::Writing:
                Write(connection, now);
                break;
            case Stage::Lingering: {
                char scratch[4096];
                const ssize_t got = recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) connection.done = true;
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
    if (first < polled.size() && polled[first].revents != 0) Accept(now);
    Promote();
}

}  // namespace frundak::console
