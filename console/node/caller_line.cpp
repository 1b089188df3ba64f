#include "node/caller_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;

}  // namespace

CallerLine::CallerLine(int fdValue, std::string addressValue)
    : CallerLine(CallerLineSetup{fdValue, fdValue, true, true, true}, std::move(addressValue)) {}

// A line that is no socket is written with write(), which has no flag of its own for not waiting: its
// descriptor is made non-blocking while the line has it, and given back as it was.
CallerLine::CallerLine(CallerLineSetup setup, std::string addressValue)
    : fd(setup.inputFd),
      outputFd(setup.outputFd),
      telnetOn(setup.telnet),
      socket(setup.socket),
      closeFds(setup.closeFds),
      address(std::move(addressValue)) {
    codec.SetRelativeColours(true);  // nothing else sets colours on the caller's screen but past it
    if (!socket) {
        savedOutputFlags = fcntl(outputFd, F_GETFL);
        if (savedOutputFlags >= 0) fcntl(outputFd, F_SETFL, savedOutputFlags | O_NONBLOCK);
    }
    if (!telnetOn) return;
    telnet.Negotiate();
    pending += telnet.TakeOutput();
}

CallerLine::~CallerLine() {
    if (savedOutputFlags >= 0) fcntl(outputFd, F_SETFL, savedOutputFlags);
    if (!closeFds) return;
    close(fd);
    if (outputFd != fd) close(outputFd);
}

void CallerLine::Out(std::string_view bytes) {
    if (!telnetOn) {
        pending += bytes;
        return;
    }
    telnet.Send(bytes);
    pending += telnet.TakeOutput();
}

ssize_t CallerLine::ReadSome(char* buffer, std::size_t size) {
    if (!socket) return read(fd, buffer, size);
    return recv(fd, buffer, size, 0);
}

ssize_t CallerLine::WriteSome(const char* bytes, std::size_t size) {
    if (!socket) return write(outputFd, bytes, size);
    return send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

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
    Out(encoded);
}

void CallerLine::FlushPoint() {
    std::string owed;
    optimizer.FlushPoint(owed);
    if (owed.empty()) return;
    std::string encoded;
    codec.Encode(owed, encoded);
    Out(encoded);
}

void CallerLine::QueueUncoded(std::string_view bytes) {
    FlushPoint();
    optimizer.Forget();
    codec.ForgetColours();
    Out(bytes);
}

bool CallerLine::Send() {
    std::size_t done = 0;
    bool ok = true;
    while (done < pending.size()) {
        const ssize_t count = WriteSome(pending.data() + done, pending.size() - done);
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
    // A hang-up shows as the end of the stream, EIO on a pty or ECONNRESET on a socket.
    const ssize_t got = ReadSome(buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    std::string data;
    if (telnetOn) {
        telnet.Receive(bytes);
        pending += telnet.TakeOutput();  // telnet's answers to what came
        data = telnet.TakeData();
    } else {
        data = bytes;
    }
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
    codec.ForgetColours();
}

std::string CallerLine::TakeRaw() { return std::exchange(rawIn, {}); }

}  // namespace frundak::console
