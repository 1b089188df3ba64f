// The WebSocket transport: a browser's call, handed over by the board after the upgrade. Its
// subprotocol (codec/web_socket.h) says what the messages carry: the node's bytes as they are, or the
// telnet stream, which MakeWebTransport gives the telnet layer (telnet_transport.h) over the messages.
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
// the call the page is told so in a close frame (1000, or 1001 when the node was asked to stop), and on
// the node's loop the peer's answer is waited for a moment, so that the close is no reset.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "codec/web_socket.h"
#include "transport/transport.h"

namespace frundak::console {

inline constexpr std::chrono::seconds kWebPingInterval{30};
inline constexpr std::chrono::seconds kWebCloseWait{1};  // for the peer's answer to the node's close
inline constexpr char kWebCallEnded[] = "The call has ended";
inline constexpr char kWebBoardStopping[] = "The board is stopping";

class WebSocketTransport : public Transport {
public:
    using Now = Clock::time_point (*)();
    using Stopping = bool (*)();  // whether the node was asked to stop: the close says the board goes

    // Takes the upgraded socket; `start` starts the ping clock, read from `now` after that.
    WebSocketTransport(int fd, WebProtocol protocol, Clock::time_point start = Clock::now(),
                       Now now = &Clock::now, Stopping stopping = nullptr);
    ~WebSocketTransport() override;
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    TransportKind Kind() const override { return TransportKind::Web; }
    int ReadFd() const override { return fd; }
    void Want(io::Wants& wants, bool reading, bool writing) const override;
    bool WantsWrite() const override;
    std::size_t OwnPending() const override { return held.size() + own.Size() + stream.OwedBytes(); }
    void Frame(std::string_view bytes, io::OutputQueue& /*wire*/) override { held += bytes; }
    void Seal(io::OutputQueue& wire) override;
    bool Send(io::OutputQueue& wire, bool room) override;
    bool Read(std::string& data, io::OutputQueue& wire) override;
    bool Expired(Clock::time_point now) const override;
    bool BeginClose() override;
    const CallerFacts& Facts() const override { return facts; }

private:
    void PingIfDue();
    ssize_t SendOwn();  // the transport's own frames: 0 once all went, how many bytes wait, or -1
    bool SayGoodbye();  // the close, sent now or never; true when the peer's answer is to be waited for

    int fd;
    Now now;
    Stopping stopping;
    WebSocketStream stream;
    std::string held;     // the line's bytes since the last seal, not framed yet
    io::OutputQueue own;  // the own frame being written, whole when it was taken
    Clock::time_point nextPing;
    uint64_t heardAtPing = 0;  // frames the peer had sent when the last ping went
    bool pinged = false;
    bool midLine = false;  // the line's last bytes were taken in part: maybe inside a frame
    bool closing = false;  // the node's close is out
    CallerFacts facts;
};

// The transport for a web call of the protocol: the messages, with the telnet layer over them for the
// telnet subprotocol.
std::unique_ptr<Transport> MakeWebTransport(int fd, WebProtocol protocol,
                                            WebSocketTransport::Stopping stopping = nullptr);

}  // namespace frundak::console
