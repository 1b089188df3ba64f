#include "codec/web_socket.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

#include "codec/cp437.h"
#include "codec/http_request.h"
#include "codec/sha1.h"

namespace frundak::console {
namespace {

constexpr char kHandshakeGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";  // RFC 6455, 1.3

struct ProtocolName {
    WebProtocol protocol;
    std::string_view name;
};
constexpr ProtocolName kProtocolNames[] = {
    {WebProtocol::Telnet, "telnet"}, {WebProtocol::Binary, "binary"}, {WebProtocol::Plain, "plain"}};

std::string Base64(const uint8_t* bytes, std::size_t length) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < length; at += 3) {
        const std::size_t here = std::min<std::size_t>(3, length - at);
        uint32_t group = static_cast<uint32_t>(bytes[at]) << 16;
        if (here > 1) group |= static_cast<uint32_t>(bytes[at + 1]) << 8;
        if (here > 2) group |= bytes[at + 2];
        for (std::size_t i = 0; i < 4; ++i) text += i <= here ? kAlphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
    return text;
}

// wslay asks for the bytes of a frame in pieces; they are all gathered into one text.
ssize_t GatherFrame(const uint8_t* data, size_t length, int /*flags*/, void* self) {
    static_cast<std::string*>(self)->append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

std::string OneFrame(uint8_t opcode, std::string_view payload) {
    std::string frame;
    wslay_frame_callbacks callbacks{GatherFrame, nullptr, nullptr};
    wslay_frame_context_ptr context = nullptr;
    if (wslay_frame_context_init(&context, &callbacks, &frame) != 0) return {};
    wslay_frame_iocb iocb{};
    iocb.fin = 1;
    iocb.opcode = opcode;
    iocb.payload_length = payload.size();
    iocb.data = reinterpret_cast<const uint8_t*>(payload.data());
    iocb.data_length = payload.size();
    // A frame too large for one call of the send callback would come back short; these are small.
    if (wslay_frame_send(context, &iocb) != static_cast<ssize_t>(payload.size())) frame.clear();
    wslay_frame_context_free(context);
    return frame;
}

uint8_t MessageOpcode(WebProtocol protocol) {
    return protocol == WebProtocol::Plain ? WSLAY_TEXT_FRAME : WSLAY_BINARY_FRAME;
}

// The length of the whole frame at the start of `frames` (RFC 6455, 5.2), or 0 when it is cut short.
std::size_t FrameLength(std::string_view frames) {
    if (frames.size() < 2) return 0;
    const auto second = static_cast<unsigned char>(frames[1]);
    std::size_t header = 2 + ((second & 0x80) != 0 ? 4 : 0);
    uint64_t payload = second & 0x7f;
    const std::size_t extended = payload == 126 ? 2 : payload == 127 ? 8 : 0;
    if (frames.size() < 2 + extended) return 0;
    if (extended > 0) {
        payload = 0;
        for (std::size_t i = 0; i < extended; ++i)
            payload = payload << 8 | static_cast<unsigned char>(frames[2 + i]);
    }
    header += extended;
    if (payload > frames.size() - std::min(header, frames.size())) return 0;
    return header + static_cast<std::size_t>(payload);
}

}  // namespace

std::string_view WebProtocolName(WebProtocol protocol) {
    for (const ProtocolName& entry : kProtocolNames) {
        if (entry.protocol == protocol) return entry.name;
    }
    return {};
}

std::optional<WebProtocol> WebProtocolNamed(std::string_view name) {
    for (const ProtocolName& entry : kProtocolNames) {
        if (entry.name == name) return entry.protocol;
    }
    return std::nullopt;
}

std::optional<WebProtocol> ChooseWebProtocol(const std::optional<std::string>& offered) {
    if (!offered) return WebProtocol::Telnet;
    for (const std::string& name : HeaderList(*offered)) {
        if (auto protocol = WebProtocolNamed(name)) return protocol;
    }
    return std::nullopt;
}

bool IsWebSocketKey(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==") return false;
    const bool alphabet = std::all_of(key.begin(), key.begin() + 22, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '/';
    });
    // The last character before the padding carries 4 bits of the 16th byte and 2 zero bits.
    return alphabet && std::string_view("AQgw").find(key[21]) != std::string_view::npos;
}

std::string WebSocketAccept(std::string_view key) {
    const std::string joined = std::string(key) + kHandshakeGuid;
    const std::array<uint8_t, 20> digest = Sha1(joined);
    return Base64(digest.data(), digest.size());
}

std::string BytesToPlainText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes) AppendUtf8(text, static_cast<unsigned char>(byte));
    return text;
}

std::string PlainTextToBytes(std::string_view text) {
    std::string bytes;
    Utf8Decoder decoder;
    const auto take = [&bytes](const CodePoints& points) {
        for (char32_t point : points) {
            if (point <= 0xFF) {
                bytes += static_cast<char>(point);
            } else {
                AppendCp437(bytes, point);  // a character, not a byte: code page 437's by the one rule
            }
        }
    };
    for (char byte : text) take(decoder.Feed(static_cast<uint8_t>(byte)));
    take(decoder.Finish());
    return bytes;
}

std::string WebSocketMessageFrame(WebProtocol protocol, std::string_view data) {
    if (protocol == WebProtocol::Plain) return OneFrame(WSLAY_TEXT_FRAME, BytesToPlainText(data));
    return OneFrame(WSLAY_BINARY_FRAME, data);
}

std::string WebSocketCloseFrame(uint16_t code, std::string_view reason) {
    std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    payload += reason.substr(0, 123);  // a control frame's payload is at most 125 bytes
    return OneFrame(WSLAY_CONNECTION_CLOSE, payload);
}

WebSocketStream::WebSocketStream(WebProtocol protocolValue) : protocol(protocolValue) {
    wslay_event_callbacks callbacks{OnRecv, OnSend, nullptr, nullptr, nullptr, nullptr, OnMessage};
    if (wslay_event_context_server_init(&context, &callbacks, this) != 0) {
        context = nullptr;
        closed = true;
        return;
    }
    wslay_event_config_set_max_recv_msg_length(context, kLargestWebMessage);
}

WebSocketStream::~WebSocketStream() {
    if (context != nullptr) wslay_event_context_free(context);
}

ssize_t WebSocketStream::OnRecv(wslay_event_context_ptr context, uint8_t* buffer, size_t length,
                                int /*flags*/, void* self) {
    auto& stream = *static_cast<WebSocketStream*>(self);
    const std::size_t left = stream.input.size() - stream.inputTaken;
    if (left == 0) {
        wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    const std::size_t count = std::min(left, length);
    std::memcpy(buffer, stream.input.data() + stream.inputTaken, count);
    stream.inputTaken += count;
    return static_cast<ssize_t>(count);
}

ssize_t WebSocketStream::OnSend(wslay_event_context_ptr /*context*/, const uint8_t* data, size_t length,
                                int /*flags*/, void* self) {
    static_cast<WebSocketStream*>(self)->pumped.append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
}

void WebSocketStream::OnMessage(wslay_event_context_ptr /*context*/,
                                const wslay_event_on_msg_recv_arg* message, void* self) {
    auto& stream = *static_cast<WebSocketStream*>(self);
    ++stream.framesReceived;
    const std::string_view payload(reinterpret_cast<const char*>(message->msg), message->msg_length);
    if (message->opcode == WSLAY_BINARY_FRAME) {
        stream.data += payload;
    } else if (message->opcode == WSLAY_TEXT_FRAME) {
        stream.data += PlainTextToBytes(payload);
    }
}

// wslay reads what it was given and writes what it owes (pongs, the answer to a close); once it wants
// neither, the connection is over. Its send callback takes every byte, so after a pump wslay holds
// nothing queued: each pump's frames are whole, and what the stream keeps of them is its own choice.
void WebSocketStream::Pump() {
    if (closed) return;
    const bool failed = wslay_event_recv(context) != 0 || wslay_event_send(context) != 0;
    closed = failed || (wslay_event_want_read(context) == 0 && wslay_event_want_write(context) == 0);
    input.erase(0, inputTaken);
    inputTaken = 0;
}

// The control frames of a pump, kept as owed: the newest pong only, and nothing but the close once one
// is owed.
void WebSocketStream::Owe(std::string_view frames) {
    while (const std::size_t length = FrameLength(frames)) {
        const std::string_view frame = frames.substr(0, length);
        switch (static_cast<unsigned char>(frame[0]) & 0x0f) {
            case WSLAY_CONNECTION_CLOSE:
                owedClose = frame;
                break;
            case WSLAY_PONG:
                owedPong = frame;
                break;
            case WSLAY_PING:
                owedPing = frame;
                break;
            default:  // wslay writes no message of its own; kept in order all the same
                output += frame;
                break;
        }
        frames.remove_prefix(length);
    }
    if (!owedClose.empty()) {
        owedPong.clear();
        owedPing.clear();
    }
}

void WebSocketStream::Receive(std::string_view bytes) {
    if (closed) return;
    input += bytes;
    Pump();
    Owe(std::exchange(pumped, {}));
}

void WebSocketStream::Send(std::string_view bytes) {
    if (closed || bytes.empty()) return;
    const std::string text = protocol == WebProtocol::Plain ? BytesToPlainText(bytes) : std::string();
    const std::string_view payload = protocol == WebProtocol::Plain ? std::string_view(text) : bytes;
    wslay_event_msg message{MessageOpcode(protocol), reinterpret_cast<const uint8_t*>(payload.data()),
                            payload.size()};
    if (wslay_event_queue_msg(context, &message) != 0) return;
    Pump();
    output += std::exchange(pumped, {});
}

void WebSocketStream::SendText(std::string_view utf8) {
    if (closed || utf8.empty()) return;
    wslay_event_msg message{WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()};
    if (wslay_event_queue_msg(context, &message) != 0) return;
    Pump();
    output += std::exchange(pumped, {});
}

void WebSocketStream::Ping() {
    if (closed) return;
    wslay_event_msg message{WSLAY_PING, nullptr, 0};
    if (wslay_event_queue_msg(context, &message) == 0) Pump();
    Owe(std::exchange(pumped, {}));
}

void WebSocketStream::Close(uint16_t code, std::string_view reason) {
    if (closed) return;
    reason = reason.substr(0, 123);  // a control frame's payload is at most 125 bytes
    wslay_event_queue_close(context, code, reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    Pump();
    Owe(std::exchange(pumped, {}));
}

std::string WebSocketStream::TakeOwnFrame() {
    for (std::string* owed : {&owedClose, &owedPong, &owedPing}) {
        if (!owed->empty()) return std::exchange(*owed, {});
    }
    return {};
}

uint16_t WebSocketStream::CloseCodeReceived() const {
    return context == nullptr ? 0 : wslay_event_get_status_code_received(context);
}

std::string WebSocketStream::TakeOutput() { return std::exchange(output, {}); }

std::string WebSocketStream::TakeData() { return std::exchange(data, {}); }

}  // namespace frundak::console
