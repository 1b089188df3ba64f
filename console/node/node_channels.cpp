#include "node/node_channels.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kOutputHeld = 64 * 1024;    // flushed early past this, so a paste cannot pile up
constexpr std::size_t kCallerBound = 256 * 1024;  // an emit past this waits until the caller takes some
constexpr std::size_t kKeysHeld = 4096;           // the caller's line is read no further past this
constexpr auto kWaitStep = std::chrono::milliseconds(100);
constexpr char kBusy[] = "\r\nThis node is busy: it takes one caller at a time. Please call again later.\r\n";
constexpr char kBell[] = "\a";

std::string PeerAddress(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    }
    return text;
}

timespec AsTimespec(std::chrono::nanoseconds wait) {
    if (wait < std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds::zero();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

}  // namespace

struct NodeChannels::CallerLine {
    int fd = -1;
    std::string address;
    TelnetLine telnet;
    EnterFilter enter;
    KeyDecoder decoder{kCallerEscTimeout, false};
    DosScreenCodec codec{Charset::Cp437, false};
    bool cursorReported = false;
    std::string pending;  // encoded bytes the socket has not taken yet, in order
    uint64_t sent = 0;    // bytes the socket took, to tell progress
};

NodeChannels::NodeChannels(LocalConsole& consoleRef, HostLog& logRef, std::string config, std::string data)
    : console(consoleRef), log(logRef), configFolder(std::move(config)), dataFolder(std::move(data)) {}

NodeChannels::~NodeChannels() {
    if (caller) close(caller->fd);
    if (incoming) close(incoming->fd);
}

// --- the caller's line ---

std::optional<IncomingCall> NodeChannels::TakeIncoming() { return std::exchange(incoming, std::nullopt); }

void NodeChannels::AttachCaller(int fd, std::string address) {
    EndCall();
    caller = std::make_unique<CallerLine>();
    caller->fd = fd;
    caller->address = address;
    callerAddress = std::move(address);
    caller->telnet.Negotiate();
    SendToCaller();
}

void NodeChannels::HangUp(std::string_view farewell) {
    if (!caller) return;
    if (!farewell.empty()) EmitCaller(farewell);
    DrainCaller();
    LoseLine({});
}

// The sysop's Alt-H: at once, with only what the socket takes now, however far behind the caller is.
void NodeChannels::DropLine() {
    SendToCaller();
    LoseLine({});
}

void NodeChannels::CheckCarrier() const {
    if (lineLost) throw CarrierLost{};
}

void NodeChannels::EndCall() {
    DrainCaller();
    if (caller) close(caller->fd);
    caller.reset();
    lineLost = false;
    rawMode = false;
    rawIn.clear();
    remoteOutput = true;
    callerName.clear();
    callerAddress.clear();
    callerKeysTaken = 0;
    std::erase_if(keys, [](const NodeKey& key) { return key.side == KeySide::Caller; });
}

const TelnetLine* NodeChannels::Telnet() const { return caller ? &caller->telnet : nullptr; }

void NodeChannels::SetCallerCharset(Charset charset) {
    if (!caller) return;
    caller->codec.SetCharset(charset);
    caller->decoder.SetUtf8(charset == Charset::Utf8);
}

void NodeChannels::SetCallerAnsi(bool ansi) {
    if (caller) caller->codec.SetAnsi(ansi);
}

void NodeChannels::SendCallerSequence(std::string_view bytes) {
    if (!caller) return;
    caller->telnet.Send(bytes);
    SendToCaller();
}

bool NodeChannels::CursorReported() const { return caller && caller->cursorReported; }

void NodeChannels::EndRaw() {
    rawMode = false;
    rawIn.clear();
}

void NodeChannels::LoseLine(std::string_view why) {
    if (!caller) return;
    close(caller->fd);
    caller.reset();
    lineLost = true;
    if (!why.empty()) log.Write(kLogNote, why);
}

// --- output ---

void NodeChannels::Emit(std::string_view bytes) {
    EmitLocal(bytes);
    if (remoteOutput) EmitCaller(bytes);
}

void NodeChannels::EmitLocal(std::string_view bytes) {
    localCodec.Encode(bytes, localOut);
    if (localOut.size() > kOutputHeld) FlushOutput();
}

void NodeChannels::EmitCaller(std::string_view bytes) {
    if (!caller) return;
    std::string encoded;
    caller->codec.Encode(bytes, encoded);
    caller->telnet.Send(encoded);
    caller->pending += caller->telnet.TakeOutput();
    if (caller->pending.size() > kOutputHeld) SendToCaller();
    HoldBackCaller();
}

void NodeChannels::FlushOutput() {
    SendToCaller();  // the caller's screen first: the line is the slower way
    localOut += status.Refresh(StatusClock::now(), localCodec.TakeCleared());
    if (!localOut.empty()) {
        console.Write(localOut);
        localOut.clear();
    }
}

// Sends what the socket takes now, without waiting; the rest stays pending.
void NodeChannels::SendToCaller() {
    if (!caller) return;
    if (caller->telnet.HasOutput()) caller->pending += caller->telnet.TakeOutput();
    std::size_t done = 0;
    while (done < caller->pending.size()) {
        const ssize_t sent = send(caller->fd, caller->pending.data() + done, caller->pending.size() - done,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        LoseLine("The caller's line failed");
        return;
    }
    caller->pending.erase(0, done);
    caller->sent += done;
}

bool NodeChannels::CallerPending() const {
    return caller && (!caller->pending.empty() || caller->telnet.HasOutput());
}

void NodeChannels::HoldBackCaller() {
    if (caller && caller->pending.size() > kCallerBound) WaitForCaller(kCallerBound);
}

void NodeChannels::DrainCaller() {
    SendToCaller();
    if (CallerPending()) WaitForCaller(0);
}

// Waits through the pump, so that the sysop's keys still act, until no more than `left` bytes are
// pending; a caller who takes nothing for the send patience is gone. Inside a wait it only sends, so that
// a host key's hang-up during a stall does not wait all over again.
void NodeChannels::WaitForCaller(std::size_t left) {
    if (waitingForCaller) {
        SendToCaller();
        return;
    }
    waitingForCaller = true;
    auto lastProgress = KeyClock::now();
    uint64_t sentBefore = caller->sent;
    while (caller && caller->pending.size() > left) {
        const auto now = KeyClock::now();
        if (caller->sent != sentBefore) {
            sentBefore = caller->sent;
            lastProgress = now;
        } else if (now - lastProgress >= sendPatience) {
            LoseLine("The caller took no output for too long");
            break;
        }
        Pump(std::min<std::chrono::nanoseconds>(kWaitStep, sendPatience - (now - lastProgress)));
    }
    waitingForCaller = false;
}

void NodeChannels::Bell() {
    FlushOutput();
    console.Write(kBell);
}

// --- keys ---

void NodeChannels::Pump(std::chrono::nanoseconds timeout) {
    FlushOutput();
    auto now = KeyClock::now();
    for (const KeyDecoder* decoder : {&localDecoder, caller ? &caller->decoder : nullptr}) {
        if (decoder == nullptr) continue;
        if (auto deadline = decoder->Deadline())
            timeout = std::min<std::chrono::nanoseconds>(timeout, *deadline - now);
    }
    struct pollfd fds[3];
    nfds_t count = 0;
    int consoleSlot = -1, callerSlot = -1, listenSlot = -1;
    if (consoleOpen) consoleSlot = static_cast<int>(count), fds[count++] = {console.InputFd(), POLLIN, 0};
    const bool readCaller = caller && (rawMode || keys.size() < kKeysHeld);
    const bool writeCaller = caller && !caller->pending.empty();
    if (readCaller || writeCaller) {
        const short events = static_cast<short>((readCaller ? POLLIN : 0) | (writeCaller ? POLLOUT : 0));
        callerSlot = static_cast<int>(count), fds[count++] = {caller->fd, events, 0};
    }
    if (listenFd >= 0 && !incoming)
        listenSlot = static_cast<int>(count), fds[count++] = {listenFd, POLLIN, 0};
    const timespec wait = AsTimespec(timeout);
    const int ready = ppoll(fds, count, &wait, nullptr);
    now = KeyClock::now();
    if (ready > 0) {
        if (consoleSlot >= 0 && fds[consoleSlot].revents != 0) ReadConsole(now);
        const short callerGot = callerSlot >= 0 ? fds[callerSlot].revents : 0;
        // Read first: what the caller typed before a hang-up still counts, and the hang-up reads as one.
        if (readCaller && (callerGot & (POLLIN | POLLERR | POLLHUP)) != 0) ReadCaller(now);
        if (writeCaller && caller && (callerGot & (POLLOUT | POLLERR | POLLHUP)) != 0) SendToCaller();
        if (listenSlot >= 0 && fds[listenSlot].revents != 0) AnswerListener();
    }
    std::vector<DecodedKey> decoded;
    localDecoder.Tick(now, decoded);
    for (const DecodedKey& key : decoded) OnLocalKey(key);
    if (caller) {
        decoded.clear();
        caller->decoder.Tick(now, decoded);
        for (const DecodedKey& key : decoded) OnCallerKey(key);
    }
    SendToCaller();  // telnet's answers to what came
}

void NodeChannels::ReadConsole(KeyClock::time_point now) {
    char buffer[kReadSize];
    ssize_t got = read(console.InputFd(), buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        consoleOpen = false;  // no keyboard any more; the node serves its caller all the same
        return;
    }
    std::vector<DecodedKey> decoded;
    for (ssize_t i = 0; i < got; ++i) localDecoder.Feed(static_cast<uint8_t>(buffer[i]), now, decoded);
    for (const DecodedKey& key : decoded) OnLocalKey(key);
}

void NodeChannels::ReadCaller(KeyClock::time_point now) {
    char buffer[kReadSize];
    ssize_t got = recv(caller->fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        LoseLine("Carrier lost");
        return;
    }
    caller->telnet.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
    std::string data = caller->telnet.TakeData();
    if (rawMode) {
        rawIn += data;
        return;
    }
    std::string entered;
    caller->enter.Feed(data, entered);
    std::vector<DecodedKey> decoded;
    for (char byte : entered) caller->decoder.Feed(static_cast<uint8_t>(byte), now, decoded);
    for (const DecodedKey& key : decoded) OnCallerKey(key);
}

void NodeChannels::AnswerListener() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string address = PeerAddress(peer);
    if (caller || lineLost) {
        // A fresh socket takes the short notice at once; one who cannot take it is not waited for.
        (void)!send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        log.Write(kLogNote, "A second caller from " + address + " was told the node is busy");
        return;
    }
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // each echo leaves at once
    incoming = IncomingCall{fd, address};
}

void NodeChannels::OnLocalKey(const DecodedKey& key) {
    if (key.kind == DecodedKey::Kind::CursorReport) return;
    const uint16_t code = key.code;
    // While an emit waits for the caller the plug-in is not called back; its keys are queued instead.
    if (!waitingForCaller && keyHandler != nullptr && keyHandler(code) != 0) return;
    if (key.kind == DecodedKey::Kind::Extended && hostKeyAction && hostKeyAction(code)) return;
    keys.push_back(NodeKey{code, KeySide::Local});
}

void NodeChannels::OnCallerKey(const DecodedKey& key) {
    if (key.kind == DecodedKey::Kind::CursorReport) {
        caller->cursorReported = true;
        return;
    }
    if (key.kind == DecodedKey::Kind::Extended) return;  // the caller's arrows and such are dropped
    keys.push_back(NodeKey{key.code, KeySide::Caller});
}

std::optional<NodeKey> NodeChannels::TakeKey(bool charactersOnly) {
    while (!keys.empty()) {
        NodeKey key = keys.front();
        keys.pop_front();
        if (charactersOnly && key.code > 0xFF) continue;
        if (key.side == KeySide::Caller) ++callerKeysTaken;
        return key;
    }
    return std::nullopt;
}

std::optional<NodeKey> NodeChannels::TakeLocalKey(bool charactersOnly) {
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->side != KeySide::Local) {
            ++it;
            continue;
        }
        NodeKey key = *it;
        it = keys.erase(it);
        if (charactersOnly && key.code > 0xFF) continue;
        return key;
    }
    return std::nullopt;
}

void NodeChannels::DropLocalKeys() {
    Pump(std::chrono::nanoseconds::zero());  // what is typed but not yet read counts as type-ahead too
    std::erase_if(keys, [](const NodeKey& key) { return key.side == KeySide::Local; });
}

void NodeChannels::QueueLocalKey(uint16_t code) { keys.push_back(NodeKey{code, KeySide::Local}); }

// --- NodeIo ---

void NodeChannels::Write(std::string_view bytes) {
    CheckCarrier();
    Emit(bytes);
}

void NodeChannels::WriteLocal(std::string_view bytes) { EmitLocal(bytes); }

void NodeChannels::Flush() {
    FlushOutput();
    CheckCarrier();
}

NodeKey NodeChannels::WaitKey() {
    for (;;) {
        CheckCarrier();
        if (auto key = TakeKey(false)) return *key;
        Pump(std::chrono::milliseconds(100));
    }
}

NodeKey NodeChannels::WaitLocalKey() {
    for (;;) {
        CheckCarrier();
        if (auto key = TakeLocalKey(false)) return *key;
        Pump(std::chrono::milliseconds(100));
    }
}

std::optional<NodeKey> NodeChannels::PollKey(std::chrono::milliseconds timeout) {
    const auto deadline = KeyClock::now() + timeout;
    for (;;) {
        CheckCarrier();
        if (auto key = rawMode ? TakeLocalKey(false) : TakeKey(false)) return key;
        const auto left = deadline - KeyClock::now();
        if (left <= std::chrono::nanoseconds::zero()) return std::nullopt;
        Pump(left);
    }
}

void NodeChannels::SendRaw(std::string_view bytes) {
    CheckCarrier();
    FlushOutput();
    rawMode = true;
    if (caller) caller->telnet.Send(bytes);
    SendToCaller();
    HoldBackCaller();
    CheckCarrier();
}

std::string NodeChannels::ReceiveRaw(std::chrono::milliseconds timeout) {
    CheckCarrier();
    rawMode = true;
    const auto deadline = KeyClock::now() + timeout;
    while (rawIn.empty()) {
        const auto left = deadline - KeyClock::now();
        if (left <= std::chrono::nanoseconds::zero()) break;
        Pump(left);
        CheckCarrier();
    }
    return std::exchange(rawIn, {});
}

bool NodeChannels::HasCaller() const { return caller != nullptr && !lineLost; }

void NodeChannels::Log(int level, std::string_view text) { log.Write(level, text); }

std::string NodeChannels::CallerAddress() const { return callerAddress; }

}  // namespace frundak::console
