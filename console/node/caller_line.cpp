#include "node/caller_line.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;

}  // namespace

CallerLine::CallerLine(int fdValue, std::string addressValue)
    : fd(fdValue), address(std::move(addressValue)) {
    telnet.Negotiate();
    pending += telnet.TakeOutput();
}

CallerLine::~CallerLine() { close(fd); }

void CallerLine::SetCharset(Charset charset) {
    codec.SetCharset(charset);
    decoder.SetUtf8(charset == Charset::Utf8);
}

void CallerLine::SetAnsi(bool ansi) {
    optimizer.SetAnsi(ansi);
    codec.SetAnsi(ansi);
}

void CallerLine::Queue(std::string_view text) {
    std::string shorter;
    optimizer.Feed(text, shorter);
    std::string encoded;
    codec.Encode(shorter, encoded);
    telnet.Send(encoded);
    pending += telnet.TakeOutput();
}

void CallerLine::FlushPoint() {
    std::string owed;
    optimizer.FlushPoint(owed);
    if (owed.empty()) return;
    std::string encoded;
    codec.Encode(owed, encoded);
    telnet.Send(encoded);
    pending += telnet.TakeOutput();
}

void CallerLine::QueueUncoded(std::string_view bytes) {
    FlushPoint();
    optimizer.Forget();
    telnet.Send(bytes);
    pending += telnet.TakeOutput();
}

bool CallerLine::Send() {
    std::size_t done = 0;
    bool ok = true;
    while (done < pending.size()) {
        const ssize_t count =
            send(fd, pending.data() + done, pending.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        ok = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    pending.erase(0, done);
    sent += done;
    return ok;
}

bool CallerLine::Receive(KeyClock::time_point now, std::vector<NodeKey>& keys) {
    char buffer[kReadSize];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    telnet.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
    pending += telnet.TakeOutput();  // telnet's answers to what came
    std::string data = telnet.TakeData();
    if (raw) {
        rawIn += data;
        return true;
    }
    std::string entered;
    enter.Feed(data, entered);
    std::vector<DecodedKey> decoded;
    for (char byte : entered) decoder.Feed(static_cast<uint8_t>(byte), now, decoded);
    TakeKeys(decoded, keys);
    return true;
}

void CallerLine::SettleKeys(KeyClock::time_point now, std::vector<NodeKey>& keys) {
    std::vector<DecodedKey> decoded;
    decoder.Tick(now, decoded);
    TakeKeys(decoded, keys);
}

// The caller's arrows and such are dropped; a cursor report answers the ANSI probe.
void CallerLine::TakeKeys(const std::vector<DecodedKey>& decoded, std::vector<NodeKey>& keys) {
    for (const DecodedKey& key : decoded) {
        if (key.kind == DecodedKey::Kind::CursorReport) cursorReported = true;
        if (key.kind == DecodedKey::Kind::Character) keys.push_back(NodeKey{key.code, KeySide::Caller});
    }
}

// After a transfer, or a function's output of its own, the screen is what the caller's program made it.
void CallerLine::SetRaw(bool on) {
    if (!on) rawIn.clear();
    raw = on;
    optimizer.Forget();
}

std::string CallerLine::TakeRaw() { return std::exchange(rawIn, {}); }

}  // namespace frundak::console
