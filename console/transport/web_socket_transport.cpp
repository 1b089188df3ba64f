#include "node/web_socket_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "io/poll_loop.h"
#include "node/stop_signal.h"

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;

}  // namespace

WebSocketTransport::WebSocketTransport(int fdValue, WebProtocol protocol, Clock::time_point start,
                                       Now nowValue)
    : fd(fdValue), now(nowValue), stream(protocol), nextPing(start + kWebPingInterval) {
    if (protocol == WebProtocol::Telnet) telnet = std::make_unique<TelnetLine>();
}

WebSocketTransport::~WebSocketTransport() {
    // A close inside a message the socket took in part would break the stream: then the TCP close alone.
    if (!stream.Closed() && !midLine) SayGoodbye();
    close(fd);
}

void WebSocketTransport::Start(std::string& /*wire*/) {
    if (!telnet) return;
    telnet->Negotiate();
    held += telnet->TakeOutput();
}

void WebSocketTransport::Frame(std::string_view bytes, std::string& /*wire*/) {
    if (telnet) {
        telnet->Send(bytes);
        held += telnet->TakeOutput();
    } else {
        held += bytes;
    }
}

// A message of at most the size the board takes from a browser, so that no client's bound is passed.
void WebSocketTransport::Seal(std::string& wire) {
    for (std::string_view rest = held; !rest.empty();
         rest.remove_prefix(std::min(rest.size(), kLargestWebMessage)))
        stream.Send(rest.substr(0, kLargestWebMessage));
    held.clear();
    wire += stream.TakeOutput();
}

bool WebSocketTransport::WantsWrite() const {
    return !held.empty() || !own.empty() || stream.OwedBytes() > 0 || now() >= nextPing;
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
        if (own.empty()) own = stream.TakeOwnFrame();
        if (own.empty()) return 0;
        const ssize_t count = send(fd, own.data(), own.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            own.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return static_cast<ssize_t>(own.size());
        return -1;
    }
}

// The line's bytes wait while an own frame is on its way; an own frame waits while the line's last
// frame is.
ssize_t WebSocketTransport::Write(const char* bytes, std::size_t size) {
    if (!midLine) {
        const ssize_t left = SendOwn();
        if (left != 0) return left < 0 ? -1 : 0;
    }
    if (size == 0) return 0;
    const ssize_t count = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (count >= 0) midLine = static_cast<std::size_t>(count) < size;
    return count;
}

bool WebSocketTransport::Read(std::string& data, std::string& /*wire*/) {
    char buffer[kReadSize];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    stream.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
    const std::string bytes = stream.TakeData();
    if (telnet) {
        telnet->Receive(bytes);
        held += telnet->TakeOutput();  // telnet's answers to what came, in the next message
        data += telnet->TakeData();
    } else {
        data += bytes;
    }
    if (!stream.Closed()) return true;
    // The peer closed (or broke the protocol, answered with a close of wslay's): the answer goes now if
    // the socket takes it, and the call is over.
    if (!midLine) (void)SendOwn();
    return false;
}

// The node ends the call: the page is told why, and the peer's close is waited for a moment so that
// nothing it sends meanwhile turns the close into a reset.
void WebSocketTransport::SayGoodbye() {
    const bool stopping = StopRequested();
    stream.Close(stopping ? kWebCloseGoingAway : kWebCloseNormal,
                 stopping ? kWebBoardStopping : kWebCallEnded);
    if (SendOwn() != 0) return;  // the socket takes nothing now: the peer would never read the close
    shutdown(fd, SHUT_WR);
    const Clock::time_point until = Clock::now() + kWebCloseWait;
    while (!stream.Closed()) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero() || !io::WaitReady(fd, POLLIN, left)) return;
        char buffer[kReadSize];
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return;
        stream.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

// Gone: nothing heard from the peer since the last ping, and the next is due.
bool WebSocketTransport::Expired(Clock::time_point at) const {
    return stream.Closed() || (pinged && at >= nextPing && stream.FramesReceived() == heardAtPing);
}

std::string WebSocketTransport::TerminalType() const {
    return telnet ? telnet->TerminalType() : std::string();
}

bool WebSocketTransport::TerminalTypeSettled() const { return !telnet || telnet->TerminalTypeSettled(); }

}  // namespace frundak::console
