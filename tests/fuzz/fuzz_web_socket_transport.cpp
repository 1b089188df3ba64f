// A web call's line over a real socket pair, driven by the input: the browser sends pings, keys, a
// close or bytes of no frame; the node queues output and flushes it; the clock runs past a ping; the
// browser reads a little, or nothing. In any order: the browser reads whole frames only (the node's own
// never inside a message), the messages carry the node's bytes in order, a pong answers a ping the
// browser sent, and what the line holds never grows with the pings, only with what the node queued.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "node/caller_line.h"
#include "transport/web_socket_transport.h"

namespace {

using namespace frundak::console;
using frundak::fuzz::Require;
using Clock = Transport::Clock;

Clock::time_point fakeNow;
Clock::time_point FakeNow() { return fakeNow; }

std::string ClientFrame(int opcode, std::string_view payload) {
    const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string frame{static_cast<char>(0x80 | opcode), static_cast<char>(0x80 | payload.size())};
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

struct Browser {
    int fd;
    std::string outbox;  // frames the socket has not taken yet, so that none goes in part
    std::string seen;
    std::set<std::string> pings;
    bool junk = false;  // bytes of no frame went: what follows them may read as frames of other sizes

    void Send(const std::string& bytes) {
        outbox += bytes;
        const ssize_t count = send(fd, outbox.data(), outbox.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count > 0) outbox.erase(0, static_cast<std::size_t>(count));
    }
    void Read(std::size_t most) {
        char buffer[4096];
        while (most > 0) {
            const ssize_t got = recv(fd, buffer, std::min(most, sizeof buffer), MSG_DONTWAIT);
            if (got <= 0) return;
            seen.append(buffer, static_cast<std::size_t>(got));
            most -= static_cast<std::size_t>(got);
        }
    }
};

// What the browser read: whole frames of the server's, the messages' bytes a prefix of what was queued.
void CheckSeen(const Browser& browser, const std::string& queued, bool whole) {
    std::string_view bytes = browser.seen;
    std::string shown;
    while (bytes.size() >= 2) {
        const auto first = static_cast<unsigned char>(bytes[0]);
        uint64_t length = static_cast<unsigned char>(bytes[1]);
        Require((first & 0x70) == 0 && (first & 0x80) != 0 && length < 0x80, "a frame starts here");
        std::size_t header = 2;
        if (length >= 126) {
            const std::size_t extended = length == 126 ? 2 : 8;
            if (bytes.size() < 2 + extended) break;
            length = 0;
            for (std::size_t i = 0; i < extended; ++i)
                length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
            header += extended;
        }
        if (bytes.size() < header + length) break;
        const std::string payload(bytes.substr(header, length));
        const int opcode = first & 0x0f;
        Require(opcode == 0x2 || opcode == 0x8 || opcode == 0x9 || opcode == 0xa, "a frame the node sends");
        if (opcode == 0x2) shown += payload;
        if (opcode == 0xa && !browser.junk)
            Require(browser.pings.count(payload) == 1, "a pong answers a ping that came");
        if (opcode == 0x9) Require(payload.empty(), "the node's own ping");
        bytes.remove_prefix(header + length);
    }
    Require(queued.compare(0, shown.size(), shown) == 0, "the node's bytes in order, nothing else");
    if (whole) Require(shown == queued && bytes.empty(), "all of them once the line has drained");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    const int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fakeNow = Clock::time_point() + std::chrono::hours(1);
    auto line = std::make_unique<CallerLine>(
        std::make_unique<WebSocketTransport>(pair[0], WebProtocol::Binary, fakeNow, &FakeNow), "192.0.2.9");
    Browser browser{pair[1], {}, {}, {}, false};
    std::string queued;
    std::size_t flushes = 0;
    bool up = true;
    std::vector<NodeKey> keys;
    for (std::size_t i = 0; up && i + 1 < size; i += 2) {
        const uint8_t arg = data[i + 1];
        switch (data[i] & 7) {
            case 0: {
                const std::string payload(arg % 126, static_cast<char>('0' + arg % 10));
                browser.pings.insert(payload);
                browser.Send(ClientFrame(0x9, payload));
                break;
            }
            case 1:
                browser.Send(ClientFrame(0x2, std::string(arg % 8, 'k')));
                break;
            case 2: {
                std::string bytes(1 + arg * 37 % 3000, '\0');
                for (char& c : bytes) c = static_cast<char>('a' + queued.size() % 26), queued += c;
                line->QueueUncoded(bytes);
                break;
            }
            case 3:
                ++flushes;
                up = line->Send();
                break;
            case 4:
                fakeNow += kWebPingInterval;
                break;
            case 5:
                browser.Read(static_cast<std::size_t>(arg) * 64);
                break;
            case 6:
                up = line->Receive(KeyClock::now(), keys);
                break;
            default:
                browser.junk = true;
                browser.Send(std::string(1 + arg % 4, static_cast<char>(arg)));  // no frame of a browser's
                break;
        }
        if (up)
            Require(line->Pending() <= queued.size() + 16 * (flushes + 1) + 3 * 127,
                    "the line holds what was queued");
    }
    // The browser reads everything now: the line drains, unless it failed.
    for (int turn = 0; up && turn < 10000 && (line->Pending() > 0 || line->Connection().WantsWrite());
         ++turn) {
        up = line->Send();
        browser.Read(1 << 20);
    }
    browser.Read(1 << 20);
    CheckSeen(browser, queued, up && line->Pending() == 0);
    close(pair[1]);  // the line's end finds the browser gone and waits for no answer to its close
    line.reset();
    return 0;
}
