// A web caller for end-to-end tests, as a script (not a browser) speaks to the board's web side: the
// upgrade to a WebSocket on /ws with the subprotocol binary and no Origin, then the node's bytes out of
// its binary messages, keys sent as masked binary messages, and the close frame's code.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host_process.h"

namespace frundak::e2e {

class WebCaller {
public:
    explicit WebCaller(int port);
    ~WebCaller();
    WebCaller(const WebCaller&) = delete;
    WebCaller& operator=(const WebCaller&) = delete;

    bool Upgraded() const { return upgraded; }  // the board answered 101
    void Type(std::string_view bytes);
    // Reads messages until their bytes hold the text (the text of every message so far, in order).
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    // Reads until the board closed the connection (its close frame, or the socket's end).
    bool WaitClosed(std::chrono::milliseconds patience = kPatience);
    const std::string& Received() const { return received; }
    std::optional<int> CloseCode() const { return closeCode; }

private:
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    bool ReadOnce(std::chrono::milliseconds wait);
    void TakeFrames();

    int fd = -1;
    bool upgraded = false;
    bool ended = false;
    std::string raw;       // what came and is no whole frame yet
    std::string received;  // the payloads of the data messages
    std::optional<int> closeCode;
};

}  // namespace frundak::e2e
