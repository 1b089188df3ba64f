#include "web_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "loopback.h"

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kOpText = 0x1;
constexpr unsigned kOpBinary = 0x2;
constexpr unsigned kOpClose = 0x8;

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

WebCaller::WebCaller(int port, std::string_view subprotocol) : plain(subprotocol == "plain") {
    fd = ConnectToLoopback(port);
    if (fd < 0) {
        ended = true;
        return;
    }
    const std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Protocol: " +
                                std::string(subprotocol) + "\r\n\r\n";
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto deadline = Clock::now() + kPatience;
    std::size_t end = std::string::npos;
    while ((end = raw.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadOnce(std::chrono::milliseconds(MillisecondsUntil(deadline)))) return;
    }
    head = raw.substr(0, end);
    upgraded = head.starts_with("HTTP/1.1 101");
    raw.erase(0, end + 4);
    TakeFrames();
}

WebCaller::~WebCaller() {
    if (fd >= 0) close(fd);
}

void WebCaller::Type(std::string_view bytes) {
    // A client's frames are masked; a mask of zeros leaves the bytes as they are.
    std::string frame;
    frame += static_cast<char>(0x80 | (plain ? kOpText : kOpBinary));
    frame += static_cast<char>(0x80 | bytes.size());  // the keys of a test: far below 126 bytes
    frame.append(4, '\0');
    frame += bytes;
    (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

bool WebCaller::ReadOnce(std::chrono::milliseconds wait) {
    if (ended) return false;
    const Arrival arrival = ReadArrival(fd, wait, raw);
    ended = arrival == Arrival::Ended;
    return arrival == Arrival::Bytes;
}

// The server's frames are not masked (RFC 6455 5.1); lengths of 126 and 127 take 2 and 8 bytes more.
void WebCaller::TakeFrames() {
    for (;;) {
        if (raw.size() < 2) return;
        const auto byte = [this](std::size_t at) { return static_cast<unsigned char>(raw[at]); };
        std::size_t length = byte(1) & 0x7F;
        std::size_t start = 2;
        if (length >= 126) {
            const std::size_t count = length == 126 ? 2 : 8;
            if (raw.size() < 2 + count) return;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte(2 + i);
            start += count;
        }
        if (raw.size() < start + length) return;
        const unsigned opcode = byte(0) & 0x0F;
        const std::string payload = raw.substr(start, length);
        if (opcode == kOpText && plain) {
            for (unsigned char unit : payload) {
                for (char32_t point : decoder.Feed(unit)) received += static_cast<char>(point);
            }
        } else if (opcode == kOpText || opcode == kOpBinary || opcode == 0) {
            received += payload;
        }
        if (opcode == kOpClose) {
            closeCode = payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) |
                                                  static_cast<unsigned char>(payload[1])
                                            : 1005;
            ended = true;
        }
        raw.erase(0, start + length);
    }
}

bool WebCaller::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    return e2e::ReadUntil(patience, done, [this](std::chrono::milliseconds wait) {
        ReadOnce(wait);
        TakeFrames();
        return !ended;
    });
}

bool WebCaller::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return WaitUntil([&] { return received.find(text) != std::string::npos; }, patience);
}

bool WebCaller::WaitClosed(std::chrono::milliseconds patience) {
    WaitUntil([&] { return ended; }, patience);
    TakeFrames();
    return ended;
}

}  // namespace frundak::e2e
