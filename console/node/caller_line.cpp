#include "node/caller_line.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "node/stream_transport.h"
#include "node/telnet_transport.h"

namespace frundak::console {
namespace {

std::unique_ptr<Transport> TransportFor(const CallerLineSetup& setup) {
    const StreamSetup stream{setup.inputFd, setup.outputFd, setup.socket, setup.closeFds};
    if (setup.telnet) return std::make_unique<TelnetTransport>(stream);
    return std::make_unique<StreamTransport>(stream);
}

}  // namespace

CallerLine::CallerLine(int fdValue, std::string addressValue)
    : CallerLine(CallerLineSetup{fdValue, fdValue, true, true, true}, std::move(addressValue)) {}

CallerLine::CallerLine(CallerLineSetup setup, std::string addressValue)
    : CallerLine(TransportFor(setup), std::move(addressValue)) {
    blankIac = setup.blankIac;
}

CallerLine::CallerLine(std::unique_ptr<Transport> transportValue, std::string addressValue)
    : transport(std::move(transportValue)), address(std::move(addressValue)) {
    codec.SetRelativeColours(true);  // nothing else sets colours on the caller's screen but past it
    transport->Start(pending);
}

CallerLine::~CallerLine() = default;

void CallerLine::Out(std::string_view bytes) { transport->Frame(bytes, pending); }

void CallerLine::OutText(std::string& encoded) {
    if (blankIac) std::replace(encoded.begin(), encoded.end(), '\xff', ' ');
    Out(encoded);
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
    OutText(encoded);
}

void CallerLine::FlushPoint() {
    std::string owed;
    optimizer.FlushPoint(owed);
    if (owed.empty()) return;
    std::string encoded;
    codec.Encode(owed, encoded);
    OutText(encoded);
}

void CallerLine::QueueUncoded(std::string_view bytes) {
    FlushPoint();
    optimizer.Forget();
    codec.ForgetColours();
    Out(bytes);
}

bool CallerLine::Send() {
    transport->Seal(pending);
    if (failed || (transport->WantsWrite() && !transport->Flush())) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < pending.size()) {
        const ssize_t count = transport->Write(pending.data() + done, pending.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        ok = count == 0;
        break;
    }
    pending.erase(0, done);
    sent += done;
    return ok;
}

bool CallerLine::Receive(KeyClock::time_point now, std::vector<NodeKey>& keys) {
    std::string data;
    if (!transport->Read(data, pending)) return false;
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

std::optional<KeyClock::time_point> CallerLine::KeyDeadline() const {
    const std::optional<KeyClock::time_point> key = decoder.Deadline();
    const std::optional<KeyClock::time_point> own = transport->Deadline();
    if (key && own) return std::min(*key, *own);
    return key ? key : own;
}

void CallerLine::SettleKeys(KeyClock::time_point now, std::vector<NodeKey>& keys) {
    if (transport->Expired(now)) failed = true;
    std::vector<DecodedKey> decoded;
    decoder.Tick(now, decoded);
    TakeKeys(decoded, keys);
}

// The caller's arrows and such are dropped; a cursor report answers the ANSI probe.
void CallerLine::TakeKeys(const std::vector<DecodedKey>& decoded, std::vector<NodeKey>& keys) {
    for (const DecodedKey& key : decoded) {
        if (key.kind == DecodedKey::Kind::CursorReport) {
            cursorReported = true;
            lastReport = CursorPosition{key.row, key.column};
        }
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
