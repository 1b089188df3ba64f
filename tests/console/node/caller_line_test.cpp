// The caller's line on a real socket pair, the bytes as they arrive at the caller's end.
#include "node/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace frundak::console {
namespace {

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

// Byte 0xFF is a glyph in code page 437 (a no-break space, and common in ANSI art) and telnet's IAC: on
// the line it must go out doubled, or the caller's telnet takes it and the next byte as a command.
TEST(CallerLineOutput, DoublesByte255SoTheCallersTelnetShowsItAsAGlyph) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CallerLine line(pair[0], "192.0.2.7");
    ASSERT_TRUE(line.Send());
    const std::string negotiation = ReadAll(pair[1]);
    line.SetAnsi(true);
    line.Queue(
        "\x1b[5;10Ha\xff"
        "b\xff\xff");
    line.FlushPoint();
    ASSERT_TRUE(line.Send());
    const std::string arrived = ReadAll(pair[1]);
    EXPECT_NE(arrived.find("a\xff\xff"
                           "b\xff\xff\xff\xff"),
              std::string::npos)
        << arrived;
    EXPECT_FALSE(negotiation.empty());
    close(pair[1]);
}

// A transport of the test's own, as a new way in is written against the seam: it takes at most
// `room` bytes a write, frames nothing, and hands the line what the test put in.
struct SmallWindowTransport : Transport {
    TransportKind Kind() const override { return TransportKind::Stream; }
    int ReadFd() const override { return -1; }
    bool Send(io::OutputQueue& queue, bool) override {
        return queue.SendWith([this](std::string_view bytes) {
            const std::size_t taken = std::min(bytes.size(), room);
            wire.append(bytes.substr(0, taken));
            room -= taken;
            return static_cast<ssize_t>(taken);
        });
    }
    bool Read(std::string& data, io::OutputQueue&) override {
        data += std::exchange(incoming, {});
        return !hungUp;
    }
    const CallerFacts& Facts() const override { return facts; }

    CallerFacts facts;
    std::size_t room = 0;
    std::string wire;
    std::string incoming;
    bool hungUp = false;
};

TEST(CallerLineTransport, KeepsWhatTheTransportCannotTakeYetInOrderAndNothingIsEscaped) {
    auto owned = std::make_unique<SmallWindowTransport>();
    SmallWindowTransport& transport = *owned;
    CallerLine line(std::move(owned), "test");
    EXPECT_FALSE(line.SpeaksTelnet());
    line.Queue("Hello \xff there");
    line.FlushPoint();
    ASSERT_TRUE(line.Send());  // nothing taken is no failure
    EXPECT_TRUE(line.WantsWrite());
    transport.room = 7;
    ASSERT_TRUE(line.Send());
    EXPECT_EQ(transport.wire, "Hello \xff");
    transport.room = 100;
    ASSERT_TRUE(line.Send());
    EXPECT_EQ(transport.wire, "Hello \xff there");
    EXPECT_FALSE(line.WantsWrite());
    EXPECT_EQ(line.Sent(), transport.wire.size());
    EXPECT_EQ(line.Taken(), line.Sent());  // no kernel's queue to tell otherwise: taken is taken
    EXPECT_FALSE(line.Waiting());
}

// Bytes a pipe or a socket holds for a far end that reads nothing are no progress, and output waits
// until the far end has read them: a door's standard output, a board's socket.
TEST(CallerLineProgress, CountsWhatTheFarEndReadNotWhatTheKernelHolds) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "a socket pair" : "two pipes");
        int toNode[2];
        int toCaller[2];
        if (socket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toNode), 0);
            toCaller[0] = toNode[1];
            toCaller[1] = toNode[0];
        } else {
            ASSERT_EQ(pipe2(toNode, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(toCaller, O_CLOEXEC | O_NONBLOCK), 0);
        }
        CallerLine line(CallerLineSetup{toNode[0], toCaller[1], false, socket, true}, "test");
        line.Queue("Hello there");
        ASSERT_TRUE(line.Send());
        EXPECT_EQ(line.Sent(), 11u);
        EXPECT_EQ(line.Taken(), 0u);
        EXPECT_TRUE(line.Waiting());
        ASSERT_TRUE(line.Send());  // nothing new: still nothing taken
        EXPECT_EQ(line.Taken(), 0u);
        char buffer[64];
        ASSERT_EQ(read(toCaller[0], buffer, sizeof buffer), 11);
        ASSERT_TRUE(line.Send());
        EXPECT_GT(line.Taken(), 0u);
        EXPECT_FALSE(line.Waiting());
        close(toNode[1]);  // the caller's end; the line closes its own
        if (!socket) close(toCaller[0]);
    }
}

TEST(CallerLineTransport, DecodesWhatCameAsKeysAndReportsTheHangUp) {
    auto owned = std::make_unique<SmallWindowTransport>();
    SmallWindowTransport& transport = *owned;
    CallerLine line(std::move(owned), "test");
    std::vector<NodeKey> keys;
    transport.incoming = "ab\r\n";
    ASSERT_TRUE(line.Receive(KeyClock::now(), keys));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].code, 'a');
    EXPECT_EQ(keys[2].code, '\r');  // CR LF is one Enter
    transport.hungUp = true;
    EXPECT_FALSE(line.Receive(KeyClock::now(), keys));
}

}  // namespace
}  // namespace frundak::console
