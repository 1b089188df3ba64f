// The WebSocket transport: a browser's call, handed over by the board after the upgrade. Its
// subprotocol (codec/web_socket.h) says what the messages carry: the telnet stream (libtelnet's line
// inside the messages, as on the telnet port), or the node's bytes as they are.
//
// The peer is pinged every 30 s; a peer that has sent nothing since the last ping when the next is due
// is gone, and the call ends as on a lost line. A close from the peer (a tab closed) or the end of the
// TCP stream ends it at once; the close is answered first when the socket takes it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "codec/telnet_line.h"
#include "codec/web_socket.h"
#include "node/transport.h"

namespace frundak::console {

inline constexpr std::chrono::seconds kWebPingInterval{30};

class WebSocketTransport : public Transport {
public:
    // Takes the upgraded socket; `now` starts the ping clock.
    WebSocketTransport(int fd, WebProtocol protocol, Clock::time_point now = Clock::now());
    ~WebSocketTransport() override;
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    int ReadFd() const override { return fd; }
    bool WantsWrite() const override;
    void Start(std::string& wire) override;
    void Frame(std::string_view bytes, std::string& wire) override;
    // Its own frames (a ping, a pong) go between whole frames of the line's only.
    bool Flush() override { return midLine || SendOwn() >= 0; }
    ssize_t Write(const char* bytes, std::size_t size) override;
    bool Read(std::string& data, std::string& wire) override;
    std::optional<Clock::time_point> Deadline() const override { return nextPing; }
    bool Expired(Clock::time_point now) const override;
    std::string TerminalType() const override;
    bool TerminalTypeSettled() const override;
    // A telnet client over a WebSocket may have a ZMODEM receiver; the page (binary, plain) has none.
    bool TakesFiles() const override { return telnet != nullptr; }
    const char* Name() const override { return "web"; }
    const TelnetLine* Telnet() const override { return telnet.get(); }

private:
    ssize_t SendOwn();  // the transport's own frames first: how many are left, or -1

    int fd;
    WebSocketStream stream;
    std::unique_ptr<TelnetLine> telnet;  // with the telnet subprotocol
    std::string own;                     // pings of the transport's own, not yet written
    Clock::time_point nextPing;
    uint64_t heardAtPing = 0;  // frames the peer had sent when the last ping went
    bool pinged = false;
    bool midLine = false;  // the line's last bytes were taken in part: maybe inside a frame
};

}  // namespace frundak::console
