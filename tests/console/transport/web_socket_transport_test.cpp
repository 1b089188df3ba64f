// A web caller's line on a real socket pair: the node's output in WebSocket messages at the browser's
// end, one a flush point; the browser's keys as keys; the ping when it is due, never inside a message
// half sent; a peer that never answers it found gone; a peer that pings and reads nothing owed one pong
// only; a close from the browser ending the line at once, and the node's end of a call told in a close,
// its answer waited for on the node's loop; the telnet subprotocol as the telnet layer over the messages.
#include "transport/web_socket_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node/caller_line.h"
#include "node/node_channels.h"
#include "node/terminal_sysop.h"
#include "temp_folder.h"
#include "waits.h"

namespace frundak::console {
namespace {

using Clock = Transport::Clock;
using namespace std::chrono_literals;

Clock::time_point fakeNow = Clock::now();
Clock::time_point FakeNow() { return fakeNow; }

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

// The server's frames as the browser reads them: opcode and payload each, or a failure where the bytes
// are no sequence of whole frames.
struct ServerFrame {
    int opcode;
    std::string payload;
};
std::vector<ServerFrame> ServerFrames(std::string_view bytes) {
    std::vector<ServerFrame> frames;
    while (!bytes.empty()) {
        EXPECT_GE(bytes.size(), 2u);
        if (bytes.size() < 2) break;
        const auto first = static_cast<unsigned char>(bytes[0]);
        uint64_t length = static_cast<unsigned char>(bytes[1]);
        EXPECT_EQ(first & 0x70, 0) << "reserved bits set: no frame starts here";
        EXPECT_LT(length, 0x80u) << "a server's frame is never masked";
        std::size_t header = 2;
        if (length == 126 || length == 127) {
            const std::size_t extended = length == 126 ? 2 : 8;
            length = 0;
            for (std::size_t i = 0; i < extended; ++i)
                length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
            header += extended;
        }
        EXPECT_LE(header + length, bytes.size()) << "a frame cut short";
        if (header + length > bytes.size()) break;
        frames.push_back({first & 0x0f, std::string(bytes.substr(header, length))});
        bytes.remove_prefix(header + length);
    }
    return frames;
}

void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

struct WebLine : ::testing::Test {
    int pair[2] = {-1, -1};
    std::unique_ptr<CallerLine> line;
    WebSocketTransport* transport = nullptr;

    // The telnet subprotocol as a web call gets it: the telnet layer over the messages.
    void OpenTelnet() {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        line = std::make_unique<CallerLine>(MakeWebTransport(pair[0], WebProtocol::Telnet), "192.0.2.9");
    }
    void Open(WebProtocol protocol = WebProtocol::Binary) {
        fakeNow = Clock::now();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        auto made = std::make_unique<WebSocketTransport>(pair[0], protocol, fakeNow, &FakeNow);
        transport = made.get();
        line = std::make_unique<CallerLine>(std::move(made), "192.0.2.9");
    }
    // The browser has answered the close the node will send, so that the line's end waits for nothing.
    void AnswerTheClose() { SendAll(pair[1], ClientFrame(0x8, std::string("\x03\xe8", 2))); }
    ~WebLine() override {
        if (line && pair[1] >= 0) AnswerTheClose();
        line.reset();
        if (pair[1] >= 0) close(pair[1]);
    }
};

TEST_F(WebLine, SendsTheNodesBytesInBinaryMessagesAndTakesTheBrowsersKeys) {
    Open();
    line->QueueUncoded("Hi\xdb");
    ASSERT_TRUE(line->Send());
    EXPECT_EQ(ReadAll(pair[1]), std::string("\x82\x03Hi\xdb", 5));
    SendAll(pair[1], ClientFrame(0x2, "ab\r"));
    std::vector<NodeKey> keys;
    ASSERT_TRUE(line->Receive(KeyClock::now(), keys));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].code, 'a');
    EXPECT_EQ(keys[2].code, '\r');
    EXPECT_FALSE(line->Connection().Traits().takesFiles);
    EXPECT_EQ(line->Connection().Kind(), TransportKind::Web);
}

// The plug-in's output comes in many pieces between two flush points; the page gets one picture.
TEST_F(WebLine, SendsOneMessageAFlushPoint) {
    Open();
    line->SetAnsi(true);
    for (const char* piece : {"\x1b[1;1H", "A", "\x1b[1;2H", "B", "C"}) line->Queue(piece);
    line->FlushPoint();
    ASSERT_TRUE(line->Send());
    line->Queue("D");
    line->FlushPoint();
    ASSERT_TRUE(line->Send());
    const std::vector<ServerFrame> frames = ServerFrames(ReadAll(pair[1]));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 0x2);
    EXPECT_NE(frames[0].payload.find("ABC"), std::string::npos) << frames[0].payload;
    EXPECT_EQ(frames[1].payload, "D");
}

TEST_F(WebLine, PingsWhenDueAndFindsAPeerThatNeverAnswersGone) {
    Open();
    EXPECT_FALSE(transport->WantsWrite());
    fakeNow += kWebPingInterval;
    EXPECT_FALSE(transport->Expired(fakeNow));
    ASSERT_TRUE(transport->WantsWrite());
    ASSERT_TRUE(line->Send());  // nothing of the line's: the transport's own ping goes
    EXPECT_EQ(ReadAll(pair[1]), std::string("\x89\x00", 2));
    EXPECT_FALSE(transport->Expired(fakeNow));
    EXPECT_TRUE(transport->Expired(fakeNow + kWebPingInterval));
}

TEST_F(WebLine, APeerThatAnswersThePingIsStillThere) {
    Open();
    fakeNow += kWebPingInterval;
    ASSERT_TRUE(line->Send());
    ReadAll(pair[1]);
    SendAll(pair[1], ClientFrame(0xa, ""));
    std::vector<NodeKey> keys;
    ASSERT_TRUE(line->Receive(KeyClock::now(), keys));
    EXPECT_FALSE(transport->Expired(fakeNow + kWebPingInterval));
}

// A ping that falls due while the socket has taken only part of a large message waits for its end: a
// control frame inside a message's bytes would be taken for them.
TEST_F(WebLine, APingDueWhileAMessageIsHalfSentGoesAfterIt) {
    Open();
    const std::string picture(300 * 1024, 'x');  // far more than the socket pair holds
    line->QueueUncoded(picture);
    ASSERT_TRUE(line->Send());
    ASSERT_GT(line->Pending(), 0u) << "the socket took the whole message: nothing is half sent";
    fakeNow += kWebPingInterval;
    std::string seen;
    while (line->Pending() > 0 || transport->WantsWrite()) {
        ASSERT_TRUE(line->Send());
        const std::string got = ReadAll(pair[1]);
        ASSERT_FALSE(got.empty() && line->Pending() > 0) << "nothing moves";
        seen += got;
    }
    // Whole frames only: the picture in messages of at most 64 KiB, and one ping between two of them.
    std::string shown;
    int pings = 0;
    for (const ServerFrame& frame : ServerFrames(seen)) {
        if (frame.opcode == 0x9) ++pings;
        if (frame.opcode == 0x2) shown += frame.payload;
        EXPECT_LE(frame.payload.size(), kLargestWebMessage);
    }
    EXPECT_EQ(pings, 1);
    EXPECT_TRUE(shown == picture) << shown.size() << " bytes of the picture's " << picture.size();
}

// A client that sends pings as fast as it can and reads nothing: what the node holds for it stays a
// pong, however long it goes on.
TEST_F(WebLine, APeerThatPingsAndReadsNothingIsOwedOnePongOnly) {
    Open();
    const std::string filler(4096, '\0');
    while (send(pair[0], filler.data(), filler.size(), MSG_DONTWAIT) > 0) {
    }  // the browser's side reads nothing: the socket is full
    std::string pings;
    for (int i = 0; i < 25; ++i) pings += ClientFrame(0x9, std::string(125, static_cast<char>('a' + i)));
    std::vector<NodeKey> keys;
    for (int round = 0; round < 40; ++round) {
        SendAll(pair[1], pings);
        while (line->Receive(KeyClock::now(), keys) && line->Pending() < 64 * 1024 &&
               recv(pair[0], nullptr, 0, MSG_PEEK | MSG_DONTWAIT) > 0) {
        }
        ASSERT_TRUE(line->Send());
        ASSERT_LE(line->Pending(), 2u * 127) << "after " << (round + 1) * 25 << " pings";
    }
    EXPECT_TRUE(keys.empty());
}

TEST_F(WebLine, ABrowsersCloseEndsTheLineAndIsAnswered) {
    Open();
    SendAll(pair[1], ClientFrame(0x8, std::string("\x03\xe9", 2)));  // 1001: the tab closed
    std::vector<NodeKey> keys;
    EXPECT_FALSE(line->Receive(KeyClock::now(), keys));
    EXPECT_EQ(ReadAll(pair[1]).substr(0, 4), std::string("\x88\x02\x03\xe9", 4));
}

// The node ends the call (goodbye, the sysop's hang-up): the page is told in a close frame, after the
// last of the screen.
TEST_F(WebLine, TheNodesEndOfTheCallIsANormalCloseWithItsReason) {
    Open();
    line->QueueUncoded("Call again!");
    ASSERT_TRUE(line->Send());
    AnswerTheClose();
    line.reset();
    const std::vector<ServerFrame> frames = ServerFrames(ReadAll(pair[1]));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, "Call again!");
    EXPECT_EQ(frames[1].opcode, 0x8);
    EXPECT_EQ(frames[1].payload, std::string("\x03\xe8") + kWebCallEnded);
}

// fTelnet and VTX speak telnet inside the messages: the options and answers come as messages, the
// terminal type is taken, and each flush point is still one message, never followed by a timing mark
// of its own (the page's client would get a second message for it).
TEST_F(WebLine, TheTelnetSubprotocolIsTelnetInsideOneMessageAFlushPoint) {
    OpenTelnet();
    EXPECT_EQ(line->Connection().Kind(), TransportKind::WebTelnet);
    EXPECT_TRUE(line->Connection().Traits().takesFiles);
    EXPECT_TRUE(line->SpeaksTelnet());
    ASSERT_TRUE(line->Send());
    std::vector<ServerFrame> frames = ServerFrames(ReadAll(pair[1]));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].payload.find("\xff\xfd\x18"), std::string::npos) << "DO TERMINAL-TYPE";

    std::vector<NodeKey> keys;
    SendAll(pair[1], ClientFrame(0x2, "\xff\xfb\x18"));  // WILL TERMINAL-TYPE
    ASSERT_TRUE(line->Receive(KeyClock::now(), keys));
    ASSERT_TRUE(line->Send());
    frames = ServerFrames(ReadAll(pair[1]));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, "\xff\xfa\x18\x01\xff\xf0") << "SB TERMINAL-TYPE SEND, in a message";
    SendAll(pair[1], ClientFrame(0x2, std::string("\xff\xfa\x18\x00", 4) + "xterm\xff\xf0"
                                                                           "a"));
    ASSERT_TRUE(line->Receive(KeyClock::now(), keys));
    EXPECT_EQ(line->Connection().TerminalType(), "xterm");
    EXPECT_TRUE(line->Connection().TerminalTypeSettled());
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, 'a');

    for (const char* picture : {"one \xff", "two", "three"}) {
        line->QueueUncoded(picture);
        ASSERT_TRUE(line->Send());
    }
    frames = ServerFrames(ReadAll(pair[1]));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload, "one \xff\xff") << "IAC doubled inside the message";
    EXPECT_EQ(frames[1].payload, "two");
    EXPECT_EQ(frames[2].payload, "three");
}

// The node ends a web call on its loop: the page is told in a close, and the page's answer ends the
// wait; a page that never answers is waited for a moment only, while the node serves on.
struct WebCallEnd : ::testing::Test {
    WebCallEnd() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        EXPECT_EQ(pipe2(keys, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(screen, O_CLOEXEC | O_NONBLOCK), 0);
        channels.AttachCaller(
            std::make_unique<CallerLine>(MakeWebTransport(pair[0], WebProtocol::Binary), "192.0.2.9"));
    }
    ~WebCallEnd() override {
        for (int fd : {pair[1], keys[0], keys[1], screen[0], screen[1]}) close(fd);
    }
    // The browser's end: the frames it read until the node's close came, or nothing within 10 s.
    std::vector<ServerFrame> UntilTheClose() {
        std::string seen;
        e2e::ReadUntil(
            10s, [&] { return seen.find('\x88') != std::string::npos; },
            [&](std::chrono::milliseconds wait) {
                return e2e::ReadArrival(pair[1], wait, seen) != e2e::Arrival::Ended;
            });
        return ServerFrames(seen);
    }

    int pair[2] = {-1, -1};
    int keys[2] = {-1, -1};
    int screen[2] = {-1, -1};
    e2e::TempFolder scratch{"frundak-webend"};
    std::filesystem::path folder = scratch.Path();
    LocalConsole console{keys[0], screen[1]};
    TerminalSysop sysop{console};
    HostLog log{(folder / "host.log").string()};
    NodeChannels channels{sysop, log, folder.string(), folder.string()};
};

TEST_F(WebCallEnd, ThePagesAnswerToTheNodesCloseEndsTheWait) {
    std::thread page([&] {
        const std::vector<ServerFrame> frames = UntilTheClose();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().opcode, 0x8);
        SendAll(pair[1], ClientFrame(0x8, std::string("\x03\xe8", 2)));
    });
    channels.DropLine();
    const auto start = Clock::now();
    channels.EndCall();
    const auto waited = Clock::now() - start;
    page.join();
    EXPECT_LT(waited, kCloseWait) << "the answer came, yet the node waited on";
    EXPECT_FALSE(channels.HasCaller());
}

TEST_F(WebCallEnd, APageThatNeverAnswersIsWaitedForAMomentOnly) {
    channels.DropLine();
    const std::vector<ServerFrame> frames = UntilTheClose();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().opcode, 0x8);
    EXPECT_EQ(frames.back().payload, std::string("\x03\xe8") + kWebCallEnded);
    const auto start = Clock::now();
    channels.EndCall();
    EXPECT_LT(Clock::now() - start, kCloseWait + 5s);
    char byte = 0;
    EXPECT_EQ(recv(pair[1], &byte, 1, MSG_DONTWAIT), 0) << "the node closed its end";
}

}  // namespace
}  // namespace frundak::console
