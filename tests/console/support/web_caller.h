// A web caller for end-to-end tests, as a script (not a browser) speaks to the board's web side: the
// upgrade to a WebSocket on /ws with a subprotocol and no Origin, then the node's bytes out of its
// messages, keys sent as masked messages, and the close frame's code. With the subprotocol binary the
// messages are binary and hold the bytes; with plain they are text, each byte the code point U+00xx.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "codec/cp437.h"
#include "host_process.h"

namespace frundak::e2e {

class WebCaller {
public:
    explicit WebCaller(int port, std::string_view subprotocol = "binary");
    ~WebCaller();
    WebCaller(const WebCaller&) = delete;
    WebCaller& operator=(const WebCaller&) = delete;

    bool Upgraded() const { return upgraded; }        // the board answered 101
    const std::string& Head() const { return head; }  // the board's answer to the upgrade
    // Binary: the bytes as they are. Plain: a text message of the text (UTF-8) as typed.
    void Type(std::string_view bytes);
    // Reads messages until their bytes hold the text (the text of every message so far, in order).
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    // Reads messages until `done` holds.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience);
    // Reads until the board closed the connection (its close frame, or the socket's end).
    bool WaitClosed(std::chrono::milliseconds patience = kPatience);
    const std::string& Received() const { return received; }
    std::optional<int> CloseCode() const { return closeCode; }

private:
    bool ReadOnce(std::chrono::milliseconds wait);
    void TakeFrames();

    int fd = -1;
    bool plain = false;
    bool upgraded = false;
    std::string head;
    bool ended = false;
    std::string raw;       // what came and is no whole frame yet
    std::string received;  // the payloads of the data messages
    std::optional<int> closeCode;
    console::Utf8Decoder decoder;  // plain: the text messages' UTF-8
};

}  // namespace frundak::e2e
