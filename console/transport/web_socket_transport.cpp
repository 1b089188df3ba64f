#include "transport/web_socket_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "transport/telnet_transport.h"

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;

}  // namespace

WebSocketTransport::WebSocketTransport(int fdValue, WebProtocol protocol, Clock::time_point start,
                                       Now nowValue, Stopping stoppingValue)
    : fd(fdValue),
      now(nowValue),
      stopping(stoppingValue),
      stream(protocol),
      nextPing(start + kWebPingInterval) {}

// Without the node's loop (a line dropped at once) the close goes if the socket takes it, unanswered.
WebSocketTransport::~WebSocketTransport() {
    if (!closing) SayGoodbye();
    close(fd);
}

// A message of at most the size the board takes from a browser, so that no client's bound is passed.
void WebSocketTransport::Seal(io::OutputQueue& wire) {
    for (std::string_view rest = held; !rest.empty();
         rest.remove_prefix(std::min(rest.size(), kLargestWebMessage)))
        stream.Send(rest.substr(0, kLargestWebMessage));
    held.clear();
    if (stream.HasOutput()) wire.Append(stream.TakeOutput());
}

void WebSocketTransport::Want(io::Wants& wants, bool reading, bool writing) const {
    Transport::Want(wants, reading, writing);
    wants.Due(nextPing);
}

bool WebSocketTransport::WantsWrite() const {
    return !held.empty() || !own.Empty() || stream.OwedBytes() > 0 || now() >= nextPing;
}

void WebSocketTransport::PingIfDue() {
    const Clock::time_point at = now();
    if (at < nextPing) return;
    stream.Ping();
    heardAtPing = stream.FramesReceived();
    pinged = true;
    nextPing = at + kWebPingInterval;
}

ssize_t WebSocketTransport::SendOwn() {
    PingIfDue();
    for (;;) {
        if (own.Empty()) own.Append(stream.TakeOwnFrame());
        if (own.Empty()) return 0;
        if (!own.SendToSocket(fd)) return -1;
        if (!own.Empty()) return static_cast<ssize_t>(own.Size());
    }
}

// The line's bytes wait while an own frame is on its way; an own frame waits while the line's last
// frame is.
bool WebSocketTransport::Send(io::OutputQueue& wire, bool /*room*/) {
    if (!midLine) {
        const ssize_t left = SendOwn();
        if (left != 0) return left > 0;
    }
    if (wire.Empty()) return true;
    const std::size_t before = wire.Size();
    if (!wire.SendToSocket(fd)) return false;
    if (wire.Size() != before) midLine = !wire.Empty();
    return true;
}

bool WebSocketTransport::Read(std::string& data, io::OutputQueue& /*wire*/) {
    char buffer[kReadSize];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    stream.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
    data += stream.TakeData();
    if (!stream.Closed()) return true;
    // The peer closed (or broke the protocol, answered with a close of wslay's): the answer goes now if
    // the socket takes it, and the call is over.
    if (!midLine) (void)SendOwn();
    return false;
}

// A close inside a message the socket took in part would break the stream: then the TCP close alone.
bool WebSocketTransport::BeginClose() {
    closing = true;
    return SayGoodbye();
}

// The page is told why; the peer's close is then worth waiting for, so that nothing it sends meanwhile
// turns the close into a reset.
bool WebSocketTransport::SayGoodbye() {
    if (stream.Closed() || midLine) return false;
    const bool goes = stopping != nullptr && stopping();
    stream.Close(goes ? kWebCloseGoingAway : kWebCloseNormal, goes ? kWebBoardStopping : kWebCallEnded);
    if (SendOwn() != 0) return false;  // the socket takes nothing now: the peer would never read the close
    shutdown(fd, SHUT_WR);
    return true;
}

// Gone: nothing heard from the peer since the last ping, and the next is due.
bool WebSocketTransport::Expired(Clock::time_point at) const {
    return stream.Closed() || (pinged && at >= nextPing && stream.FramesReceived() == heardAtPing);
}

std::unique_ptr<Transport> MakeWebTransport(int fd, WebProtocol protocol,
                                            WebSocketTransport::Stopping stopping) {
    auto messages = std::make_unique<WebSocketTransport>(fd, protocol, Transport::Clock::now(),
                                                         &Transport::Clock::now, stopping);
    if (protocol != WebProtocol::Telnet) return messages;
    return std::make_unique<TelnetTransport>(std::move(messages));
}

}  // namespace frundak::console
