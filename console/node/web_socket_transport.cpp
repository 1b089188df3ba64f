#include "node/web_socket_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;

}  // namespace

WebSocketTransport::WebSocketTransport(int fdValue, WebProtocol protocol, Clock::time_point now)
    : fd(fdValue), stream(protocol), nextPing(now + kWebPingInterval) {
    if (protocol == WebProtocol::Telnet) telnet = std::make_unique<TelnetLine>();
}

WebSocketTransport::~WebSocketTransport() { close(fd); }

void WebSocketTransport::Start(std::string& wire) {
    if (!telnet) return;
    telnet->Negotiate();
    stream.Send(telnet->TakeOutput());
    wire += stream.TakeOutput();
}

void WebSocketTransport::Frame(std::string_view bytes, std::string& wire) {
    if (telnet) {
        telnet->Send(bytes);
        stream.Send(telnet->TakeOutput());
    } else {
        stream.Send(bytes);
    }
    wire += stream.TakeOutput();
}

bool WebSocketTransport::WantsWrite() const { return !own.empty() || Clock::now() >= nextPing; }

ssize_t WebSocketTransport::SendOwn() {
    if (const Clock::time_point now = Clock::now(); now >= nextPing) {
        stream.Ping();
        own += stream.TakeOutput();
        heardAtPing = stream.FramesReceived();
        pinged = true;
        nextPing = now + kWebPingInterval;
    }
    while (!own.empty()) {
        const ssize_t count = send(fd, own.data(), own.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            own.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return -1;
    }
    return static_cast<ssize_t>(own.size());
}

// A ping goes between whole frames only: never while the line's bytes stopped part way.
ssize_t WebSocketTransport::Write(const char* bytes, std::size_t size) {
    if (!midLine || size == 0) {
        const ssize_t left = SendOwn();
        if (left != 0) return left < 0 ? -1 : 0;
    }
    if (size == 0) return 0;
    const ssize_t count = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (count >= 0) midLine = static_cast<std::size_t>(count) < size;
    return count;
}

bool WebSocketTransport::Read(std::string& data, std::string& wire) {
    char buffer[kReadSize];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    stream.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
    const std::string bytes = stream.TakeData();
    if (telnet) {
        telnet->Receive(bytes);
        stream.Send(telnet->TakeOutput());  // telnet's answers to what came
        data += telnet->TakeData();
    } else {
        data += bytes;
    }
    std::string answers = stream.TakeOutput();  // pongs, the answer to a close
    if (!stream.Closed()) {
        wire += answers;
        return true;
    }
    // The peer closed (or broke the protocol, answered with a close of wslay's): the answer goes now if
    // the socket takes it, and the call is over.
    (void)!send(fd, answers.data(), answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
}

// Gone: nothing heard from the peer since the last ping, and the next is due.
bool WebSocketTransport::Expired(Clock::time_point now) const {
    return stream.Closed() || (pinged && now >= nextPing && stream.FramesReceived() == heardAtPing);
}

std::string WebSocketTransport::TerminalType() const {
    return telnet ? telnet->TerminalType() : std::string();
}

bool WebSocketTransport::TerminalTypeSettled() const { return !telnet || telnet->TerminalTypeSettled(); }

}  // namespace frundak::console
