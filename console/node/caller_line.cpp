#include "node/caller_line.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "transport/stream_transport.h"
#include "transport/telnet_transport.h"

namespace frundak::console {
namespace {

std::unique_ptr<Transport> TransportFor(const CallerLineSetup& setup) {
    auto stream = std::make_unique<StreamTransport>(
        StreamSetup{setup.inputFd, setup.outputFd, setup.socket, setup.closeFds});
    if (setup.telnet) return std::make_unique<TelnetTransport>(std::move(stream));
    return stream;
}

constexpr std::chrono::seconds kMarkEvery{1};  // a mark at most this often: the patience is 30 s
constexpr uint64_t kSlowestLine = 960;         // bytes a second: 9600 bps
// Past this much output after a mark, the caller's buffer is full unless the caller reads, and the
// kernel's word tells as much as the mark's answer: the answer is no longer waited for (though taken
// when it comes; no other mark goes out before).
constexpr uint64_t kMarkReach = 256 * 1024;

// The request that tells how much of what was written to the descriptor its far end has not taken yet:
// a socket's send queue (for TCP, what the caller's end has not acknowledged) or a terminal's output
// queue, the bytes in a pipe. 0 where there is none.
unsigned long QueueRequestFor(int fd) {
    struct stat about {};
    if (fd < 0 || fstat(fd, &about) != 0) return 0;
    if (S_ISSOCK(about.st_mode) || S_ISCHR(about.st_mode)) return TIOCOUTQ;  // SIOCOUTQ on a socket
    if (S_ISFIFO(about.st_mode)) return FIONREAD;
    return 0;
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

void CallerLine::Want(io::Wants& wants, bool reading) const {
    transport->Want(wants, reading, WantsWrite());
    wants.Due(decoder.Deadline());
}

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

std::optional<std::size_t> CallerLine::KernelQueue() {
    const int fd = transport->WriteFd();
    if (fd != queueFd) {
        queueFd = fd;
        queueRequest = QueueRequestFor(fd);
    }
    int count = 0;
    if (queueRequest == 0 || ioctl(fd, queueRequest, &count) != 0 || count < 0) return std::nullopt;
    return static_cast<std::size_t>(count);
}

void CallerLine::LookAtQueue() {
    const std::optional<std::size_t> now = KernelQueue();
    const std::optional<std::size_t> last = std::exchange(queued, now);
    if (now && last && *now < *last) Credit(*last - *now);
}

void CallerLine::Credit(std::size_t bytes) {
    if (!MarkInPeer()) taken += bytes;
}

// The caller's kernel has acknowledged the mark: the bytes before it are at the caller's end, and only
// the client's reading of them is still to come.
bool CallerLine::MarkInPeer() const {
    if (!MarkJudges() || !queued) return false;
    return Sent() >= *queued && Sent() - *queued >= *markEnd;
}

// A mark whose answer is waited for: the client answers every mark, the node reads its answers, and not
// much more output has followed the mark.
bool CallerLine::MarkJudges() const {
    return marksTrusted && markEnd && !readPaused && Sent() - *markEnd <= kMarkReach;
}

bool CallerLine::MarkDue() const {
    return marking && !markEnd && (marksSeen == 0 || KeyClock::now() - markAnswered >= kMarkEvery);
}

// The bytes the client must read before it can answer the mark at the caller's end, as time at the
// pace of a slow line (9600 bps): a caller who reads slowly still answers in time.
std::chrono::milliseconds CallerLine::MarkAllowance() const {
    if (!MarkInPeer()) return std::chrono::milliseconds::zero();
    return std::chrono::milliseconds((*markEnd - confirmed) * 1000 / kSlowestLine);
}

bool CallerLine::Waiting() const {
    return !pending.Empty() || transport->OwnPending() > 0 || queued.value_or(0) > 0 || MarkJudges();
}

// Of the bytes written, those the kernel's queue does not hold after the write went on to the far end
// meanwhile; where the descriptor tells no queue, whatever the transport took counts as taken. A mark
// goes right behind what the transport took, never behind output still waiting in the line.
bool CallerLine::Send(bool room) {
    transport->Seal(pending);
    if (failed) return false;
    const bool own = transport->WantsWrite();
    if (pending.Empty() && !own && queued.value_or(0) == 0 && !MarkJudges()) return true;  // nothing waits
    LookAtQueue();
    const std::optional<std::size_t> before = queued;
    const uint64_t sentBefore = Sent();
    bool ok = transport->Send(pending, room);
    if (ok && Sent() > sentBefore && pending.Empty() && MarkDue() && transport->Mark(pending)) {
        markEnd = Sent() + pending.Size();
        ok = transport->Send(pending, room);
    }
    const std::size_t done = static_cast<std::size_t>(Sent() - sentBefore);
    if (own || done > 0) {
        queued = KernelQueue();
        if (!before || !queued) {
            Credit(done);
        } else if (*queued < *before + done) {
            Credit(*before + done - *queued);
        }
    }
    return ok;
}

// A client that answered by agreeing to the option is asked no more: it may take the next mark for an
// option already on.
void CallerLine::TakeAnswers(KeyClock::time_point now) {
    const CallerFacts& facts = transport->Facts();
    if (facts.marksAnswered == marksSeen) return;
    marksSeen = facts.marksAnswered;
    marksTrusted = facts.marksReliable;
    if (!marksTrusted) marking = false;
    if (markEnd) confirmed = *markEnd;
    markEnd.reset();
    markAnswered = now;
    ++taken;
}

bool CallerLine::Receive(KeyClock::time_point now, std::vector<NodeKey>& keys) {
    data.clear();
    if (!transport->Read(data, pending)) return false;
    TakeAnswers(now);
    if (raw) {
        rawIn += data;
        return true;
    }
    entered.clear();
    enter.Feed(data, entered);
    for (char byte : entered) decoder.Feed(static_cast<uint8_t>(byte), now, decoded);
    TakeKeys(keys);
    return true;
}

void CallerLine::SettleKeys(KeyClock::time_point now, std::vector<NodeKey>& keys) {
    if (transport->Expired(now)) failed = true;
    decoder.Tick(now, decoded);
    TakeKeys(keys);
}

// The caller's arrows and such are dropped; a cursor report answers the ANSI probe.
void CallerLine::TakeKeys(std::vector<NodeKey>& keys) {
    for (const DecodedKey& key : decoded) {
        if (key.kind == DecodedKey::Kind::CursorReport) {
            cursorReported = true;
            lastReport = CursorPosition{key.row, key.column};
        }
        if (key.kind == DecodedKey::Kind::Character) keys.push_back(NodeKey{key.code, KeySide::Caller});
    }
    decoded.clear();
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
