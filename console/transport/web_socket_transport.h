// The WebSocket transport: a browser's call, handed over by the board after the upgrade. Its
// subprotocol (codec/web_socket.h) says what the messages carry: the telnet stream (libtelnet's line
// inside the messages, as on the telnet port), or the node's bytes as they are.
//
// The line's bytes are gathered and go as one message each time the line seals them (a flush point),
// so the page gets one message per picture, not one per piece of the plug-in's output. The
// transport's own frames (a ping, a pong, the close) go between whole messages only, never inside one
// the socket took in part. What it holds of its own is bounded and counted in OwnPending: the bytes
// not sealed yet, the own frame being written, and what the stream owes (one pong at most, however
// many pings come).
//
// The peer is pinged every 30 s; a peer that has sent nothing since the last ping when the next is due
// is gone, and the call ends as on a lost line. A close from the peer (a tab closed) or the end of the
// TCP stream ends it at once; the close is answered first when the socket takes it. When the node ends
// the call the page is told so in a close frame (1000, or 1001 when the node was asked to stop) and
// the peer's answer is waited for a moment, so that the close is no reset.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "codec/telnet_line.h"
#include "codec/web_socket.h"
#include "node/transport.h"

namespace frundak::console {

inline constexpr std::chrono::seconds kWebPingInterval{30};
inline constexpr std::chrono::seconds kWebCloseWait{1};  // for the peer's answer to the node's close
inline constexpr char kWebCallEnded[] = "The call has ended";
inline constexpr char kWebBoardStopping[] = "The board is stopping";

class WebSocketTransport : public Transport {
public:
    using Now = Clock::time_point (*)();

    // Takes the upgraded socket; `start` starts the ping clock, read from `now` after that.
    WebSocketTransport(int fd, WebProtocol protocol, Clock::time_point start = Clock::now(),
                       Now now = &Clock::now);
    ~WebSocketTransport() override;
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    int ReadFd() const override { return fd; }
    bool WantsWrite() const override;
    std::size_t OwnPending() const override { return held.size() + own.size() + stream.OwedBytes(); }
    void Start(std::string& wire) override;
    void Frame(std::string_view bytes, std::string& wire) override;
    void Seal(std::string& wire) override;
    // Its own frames go between whole frames of the line's only.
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
    void PingIfDue();
    ssize_t SendOwn();  // the transport's own frames: 0 once all went, how many bytes wait, or -1
    void SayGoodbye();

    int fd;
    Now now;
    WebSocketStream stream;
    std::unique_ptr<TelnetLine> telnet;  // with the telnet subprotocol
    std::string held;                    // the line's bytes since the last seal, not framed yet
    std::string own;                     // the own frame being written, whole when it was taken
    Clock::time_point nextPing;
    uint64_t heardAtPing = 0;  // frames the peer had sent when the last ping went
    bool pinged = false;
    bool midLine = false;  // the line's last bytes were taken in part: maybe inside a frame
};

}  // namespace frundak::console
