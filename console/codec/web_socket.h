// The WebSocket side of a web call (RFC 6455), without I/O: the opening handshake's checks and answer,
// the subprotocols a caller's client may ask for, and the server's end of a connection after the
// upgrade, framed by wslay.
//
// Subprotocols: `telnet` carries the same telnet stream as the telnet port in binary messages, so
// clients that speak telnet over a WebSocket work and NAWS and TTYPE carry the window and terminal
// type; `binary` carries the node's bytes as they are in binary messages; `plain` carries them in text
// messages, each byte as the code point U+00xx. What a client sends may come as either kind of message:
// a binary message gives its bytes, a text message its code points (one past U+00FF is a character,
// which goes into code page 437 by AppendCp437's rule: its byte, its look-alike or '?').
#pragma once

#include <wslay/wslay.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frundak::console {

enum class WebProtocol { Telnet, Binary, Plain };

inline constexpr std::size_t kLargestWebMessage = 64 * 1024;  // a larger frame or message closes with 1009

std::string_view WebProtocolName(WebProtocol protocol);
std::optional<WebProtocol> WebProtocolNamed(std::string_view name);
// The first of the client's Sec-WebSocket-Protocol list that the board speaks; nullopt when it offers
// only others. A client that offers none gets the telnet stream (what a bare WebSocket bridge expects).
std::optional<WebProtocol> ChooseWebProtocol(const std::optional<std::string>& offered);

// A Sec-WebSocket-Key: the base64 form of 16 bytes (RFC 6455, 4.1).
bool IsWebSocketKey(std::string_view key);
// Its Sec-WebSocket-Accept: base64 of the SHA-1 of the key and the protocol's GUID.
std::string WebSocketAccept(std::string_view key);

// The plain subprotocol's text: each byte as U+00xx, in UTF-8; and back (malformed UTF-8 becomes '?',
// a code point past U+00FF code page 437's by AppendCp437's rule).
std::string BytesToPlainText(std::string_view bytes);
std::string PlainTextToBytes(std::string_view text);

// One whole unmasked message or close frame from the server, for a connection the board answers
// itself (every node busy) without keeping it.
std::string WebSocketMessageFrame(WebProtocol protocol, std::string_view data);
std::string WebSocketCloseFrame(uint16_t code, std::string_view reason);

inline constexpr uint16_t kWebCloseNormal = 1000;
inline constexpr uint16_t kWebCloseGoingAway = 1001;
inline constexpr uint16_t kWebClosePolicy = 1008;
inline constexpr uint16_t kWebCloseTryAgainLater = 1013;

// The server's end of one connection after the upgrade. Receive takes the socket's bytes; the caller's
// data collects for TakeData, the messages Send made for TakeOutput, and the stream's own control frames
// (pongs, a ping, the close) for TakeOwnFrame, one whole frame at a time, so that the connection's
// writer can put each between two messages. What the stream owes of its own is bounded whatever the
// peer sends: one pong (a newer ping replaces the pong owed for an older one, RFC 6455, 5.5.3), one
// ping, one close; once a close is owed nothing else is. Closed once the closing handshake is done or
// the peer broke the protocol.
class WebSocketStream {
public:
    explicit WebSocketStream(WebProtocol protocol);
    ~WebSocketStream();
    WebSocketStream(const WebSocketStream&) = delete;
    WebSocketStream& operator=(const WebSocketStream&) = delete;

    WebProtocol Protocol() const { return protocol; }
    void Receive(std::string_view bytes);
    void Send(std::string_view data);      // one message of the caller's bytes
    void SendText(std::string_view utf8);  // one text message of UTF-8 as it is, whatever the protocol
    void Ping();
    void Close(uint16_t code, std::string_view reason);

    std::string TakeOutput();  // the messages, whole frames in order
    bool HasOutput() const { return !output.empty(); }
    std::string TakeOwnFrame();  // the next control frame owed (the close first), or empty
    std::size_t OwedBytes() const { return owedClose.size() + owedPong.size() + owedPing.size(); }
    std::string TakeData();
    // Messages and control frames received, to tell whether the peer is still there.
    uint64_t FramesReceived() const { return framesReceived; }
    bool Closed() const { return closed; }
    uint16_t CloseCodeReceived() const;

private:
    static ssize_t OnRecv(wslay_event_context_ptr context, uint8_t* buffer, size_t length, int flags,
                          void* self);
    static ssize_t OnSend(wslay_event_context_ptr context, const uint8_t* data, size_t length, int flags,
                          void* self);
    static void OnMessage(wslay_event_context_ptr context, const wslay_event_on_msg_recv_arg* message,
                          void* self);
    void Pump();
    void Owe(std::string_view frames);

    WebProtocol protocol;
    wslay_event_context_ptr context = nullptr;
    std::string input;  // received, not yet taken by wslay
    std::size_t inputTaken = 0;
    std::string pumped;  // what wslay wrote in the last pump
    std::string output;
    std::string owedClose;
    std::string owedPong;
    std::string owedPing;
    std::string data;
    uint64_t framesReceived = 0;
    bool closed = false;
};

}  // namespace frundak::console
