// A web caller's line on a real socket pair: the node's output in WebSocket messages at the browser's
// end, the browser's keys as keys, the ping when it is due, a peer that never answers it found gone, and
// a close from the browser ending the line at once.
#include "node/web_socket_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "node/caller_line.h"

namespace frundak::console {
namespace {

using Clock = Transport::Clock;

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

// A browser's frame: masked, as RFC 6455 has clients send them (the key of its examples).
std::string ClientFrame(int opcode, const std::string& payload) {
    const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string frame{static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

struct WebLine : ::testing::Test {
    int pair[2] = {-1, -1};
    std::unique_ptr<CallerLine> line;
    WebSocketTransport* transport = nullptr;

    void Open(Clock::time_point start = Clock::now()) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto made = std::make_unique<WebSocketTransport>(pair[0], WebProtocol::Binary, start);
        transport = made.get();
        line = std::make_unique<CallerLine>(std::move(made), "192.0.2.9");
    }
    ~WebLine() override {
        line.reset();
        if (pair[1] >= 0) close(pair[1]);
    }
};

TEST_F(WebLine, SendsTheNodesBytesInBinaryMessagesAndTakesTheBrowsersKeys) {
    Open();
    line->QueueUncoded("Hi\xdb");
    ASSERT_TRUE(line->Send());
    EXPECT_EQ(ReadAll(pair[1]), std::string("\x82\x03Hi\xdb", 5));
    const std::string typed = ClientFrame(0x2, "ab\r");
    ASSERT_EQ(send(pair[1], typed.data(), typed.size(), 0), static_cast<ssize_t>(typed.size()));
    std::vector<NodeKey> keys;
    ASSERT_TRUE(line->Receive(KeyClock::now(), keys));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].code, 'a');
    EXPECT_EQ(keys[2].code, '\r');
    EXPECT_FALSE(transport->TakesFiles());
}

TEST_F(WebLine, PingsWhenDueAndFindsAPeerThatNeverAnswersGone) {
    const Clock::time_point start = Clock::now() - kWebPingInterval - std::chrono::seconds(1);
    Open(start);
    EXPECT_FALSE(transport->Expired(Clock::now()));
    ASSERT_TRUE(transport->WantsWrite());
    ASSERT_TRUE(line->Send());  // nothing of the line's: the transport's own ping goes
    EXPECT_EQ(ReadAll(pair[1]), std::string("\x89\x00", 2));
    EXPECT_FALSE(transport->Expired(Clock::now()));
    EXPECT_TRUE(transport->Expired(Clock::now() + kWebPingInterval + std::chrono::seconds(1)));
}

TEST_F(WebLine, APeerThatAnswersThePingIsStillThere) {
    Open(Clock::now() - kWebPingInterval - std::chrono::seconds(1));
    ASSERT_TRUE(line->Send());
    ReadAll(pair[1]);
    const std::string pong = ClientFrame(0xa, "");
    ASSERT_EQ(send(pair[1], pong.data(), pong.size(), 0), static_cast<ssize_t>(pong.size()));
    std::vector<NodeKey> keys;
    ASSERT_TRUE(line->Receive(KeyClock::now(), keys));
    EXPECT_FALSE(transport->Expired(Clock::now() + kWebPingInterval + std::chrono::seconds(1)));
}

TEST_F(WebLine, ABrowsersCloseEndsTheLineAndIsAnswered) {
    Open();
    const std::string closing = ClientFrame(0x8, std::string("\x03\xe9", 2));  // 1001: the tab closed
    ASSERT_EQ(send(pair[1], closing.data(), closing.size(), 0), static_cast<ssize_t>(closing.size()));
    std::vector<NodeKey> keys;
    EXPECT_FALSE(line->Receive(KeyClock::now(), keys));
    EXPECT_EQ(ReadAll(pair[1]).substr(0, 4), std::string("\x88\x02\x03\xe9", 4));
}

}  // namespace
}  // namespace frundak::console
