#include "node/node_channels.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "link/node_state.h"
#include "node/stop_signal.h"

namespace frundak::console {
namespace {

constexpr std::size_t kOutputHeld = 64 * 1024;    // sent early past this, so a paste cannot pile up
constexpr std::size_t kCallerBound = 256 * 1024;  // a write past this waits until the caller takes some
// Past this a write waits even while the sysop types: a plug-in that writes on without reading keys
// must not fill the memory.
constexpr std::size_t kSysopGoesOnBound = 512 * 1024;
// A caller whose output not taken passes this is cut off, at whatever turn of the loop: the node's own
// writes wait long before it, so only what the caller makes the node answer (telnet's replies to an
// option flood, a transport's pongs) can get there.
constexpr std::size_t kCallerHardBound = 1024 * 1024;
// The plug-in's output is queued this much at a time, each piece waiting for room as it must, so that
// even one write of a whole file never holds more than a piece past the bounds above.
constexpr std::size_t kWritePiece = 16 * 1024;
constexpr std::size_t kKeysHeld = 4096;  // the caller's line is read no further past this
constexpr char kIdleWarningText[] =
    "\x09\r\n\x01 Are you still there? The line is dropped in 30 seconds unless you type.\x09\r\n";
constexpr char kIdleGoodbye[] = "\x09\r\n\x01 Idle time is up. Goodbye.\x09\r\n";
constexpr auto kWaitStep = std::chrono::milliseconds(100);
// The longest sleep of one turn of the loop: the status line's clock goes on meanwhile. Anything that
// comes (a key, room on the line, a console, a signal) ends the sleep at once, so it costs no latency;
// a quiet node wakes once a second.
constexpr auto kLongestPoll = std::chrono::milliseconds(1000);

}  // namespace

// The stop signals first: one that came is acted on before anything else of its turn (the lost line is
// read no further).
NodeChannels::NodeChannels(SysopSide& sysopRef, HostLog& logRef, std::string config, std::string data)
    : sysop(sysopRef), log(logRef), configFolder(std::move(config)), dataFolder(std::move(data)) {
    loop.Add(stopSource);
    loop.Add(sysop);
    loop.Add(callerSource);
    loop.Add(closingSource);
}

NodeChannels::~NodeChannels() = default;

// --- the call ---

void NodeChannels::AttachCaller(int fd, std::string address) {
    AttachCaller(std::make_unique<CallerLine>(fd, std::move(address)));
}

// The sysop's consoles see how a caller came when it was not by telnet: a web caller's address is marked.
// The sysop's list marks the callers of the newer ways in; telnet (the board's own port, a door's
// stream) goes unmarked.
std::string NodeChannels::SysopAddress() const {
    if (!caller) return callerAddress;
    const std::string_view mark = caller->Connection().Traits().listMark;
    if (!mark.empty()) return callerAddress + " (" + std::string(mark) + ")";
    return callerAddress;
}

void NodeChannels::AttachCaller(std::unique_ptr<CallerLine> line) {
    EndCall();
    caller = std::move(line);
    takenSeen = 0;
    lastTaken = KeyClock::now();
    callerAddress = caller->Address();
    sysop.SetCaller(SysopAddress(), Charset::Cp437);
    SendToCaller();
}

// The last words end with their line end on the caller's screen, not only in what the optimiser owes: the
// caller's own client writes on where the cursor stands once the line is closed.
void NodeChannels::HangUp(std::string_view farewell) {
    if (!caller) return;
    caller->Queue(farewell);  // no wait for room: the last words wait below, with the rest
    caller->FlushPoint();
    caller->StopMarks();
    SendToCaller();
    if (caller && caller->Pending() > 0) WaitForRoom(0, false);
    LoseLine({});
}

// The sysop's Alt-H: at once, with only what the socket takes now, however far behind the caller is.
void NodeChannels::DropLine() {
    if (caller) {
        caller->FlushPoint();
        caller->StopMarks();
    }
    SendToCaller();
    LoseLine({});
}

void NodeChannels::EndCall() {
    if (!caller && !lineLost && !closing) return;  // no call
    if (caller) {
        caller->FlushPoint();
        caller->StopMarks();
    }
    SendToCaller();
    if (caller && caller->Pending() > 0) WaitForRoom(0, false);
    FlushOutput();
    LoseLine({});
    FinishClosing();
    sysop.SetCaller({}, Charset::Cp437);
    lineLost = false;
    idledOut = false;
    stopDue.reset();
    remoteOutput = true;
    callerName.clear();
    callerAddress.clear();
    // What the sysop typed during the call was meant for the call, never for the idle node.
    keys.Clear();
}

const Transport* NodeChannels::Telnet() const {
    return caller && caller->SpeaksTelnet() ? &caller->Connection() : nullptr;
}

void NodeChannels::SetCallerCharset(Charset charset) {
    if (!caller) return;
    caller->SetCharset(charset);
    sysop.SetCaller(SysopAddress(), charset);
}

void NodeChannels::SetCallerAnsi(bool ansi) {
    if (caller) caller->SetAnsi(ansi);
}

void NodeChannels::SendCallerSequence(std::string_view bytes) {
    if (!caller) return;
    caller->QueueUncoded(bytes);
    SendToCaller();
}

bool NodeChannels::CursorReported() const { return caller && caller->CursorReported(); }

void NodeChannels::WriteCaller(std::string_view bytes) {
    while (caller && !bytes.empty()) {
        const std::string_view piece = bytes.substr(0, kWritePiece);
        bytes.remove_prefix(piece.size());
        caller->Queue(piece);
        if (caller->Pending() > kOutputHeld) SendToCaller();
        HoldBack();
    }
}

// The sysop's side goes on while the caller is behind: a key the sysop types ends the wait, so that the
// plug-in can show it, up to kSysopGoesOnBound.
void NodeChannels::HoldBack() {
    if (!caller || caller->Pending() <= kCallerBound) return;
    WaitForRoom(kCallerBound, caller->Pending() <= kSysopGoesOnBound);
    ActOnCallEvents();  // the wait is over: a point between waits
}

// A caller who takes nothing for the send patience is let go by the turns of the loop themselves
// (SendToCaller), whatever ends the wait.
void NodeChannels::WaitForRoom(std::size_t left, bool sysopGoesOn) {
    while (caller && caller->Pending() > left && !keys.HasCallEvent() && !(sysopGoesOn && keys.HasLocal()))
        Poll(kWaitStep, false);
}

// At every turn of the loop, whatever the node waits for: the patience counts from the last time the
// caller's end took anything while output waited for it (the line's, the transport's own, or the
// kernel's), across waits and whatever either side types, so a wait the sysop's typing cut short does
// not start it again.
void NodeChannels::SendToCaller(bool room) {
    if (!caller) return;
    if (!caller->Send(room)) {
        LoseLine("The caller's line failed");
        return;
    }
    if (caller->Pending() > kCallerHardBound) {
        LetGo(" was cut off: more than " + std::to_string(kCallerHardBound / (1024 * 1024)) +
              " MiB of output waited that the line did not take");
        return;
    }
    const KeyClock::time_point now = KeyClock::now();
    if (caller->Taken() != takenSeen || !caller->Waiting()) {
        takenSeen = caller->Taken();
        lastTaken = now;
    } else if (now - lastTaken >= Patience()) {
        const auto patience = std::chrono::ceil<std::chrono::seconds>(sendPatience);
        LetGo(" took no output for " + std::to_string(patience.count()) + " s: let go");
    }
}

// A slow line may take longer to read what went before a timing mark, up to four times the patience in
// all: a caller who stopped reading just after much output is let go within two minutes all the same.
std::chrono::milliseconds NodeChannels::Patience() const {
    return sendPatience + std::min(caller->MarkAllowance(), 3 * sendPatience);
}

// The node lets the caller go on its own: the host log and the sysop's screen say why.
void NodeChannels::LetGo(const std::string& why) {
    const std::string who = callerName.empty() ? callerAddress : callerName;
    sysop.Show("\x09\r\n\x01 " + who + why + ".\x09\r\n");
    sysop.Flush();
    LoseLine(who + why);
}

// A line whose protocol says goodbye (a WebSocket's close, SSH's) is kept on the loop for the peer's
// answer, a moment at most; any other goes at once.
void NodeChannels::LoseLine(std::string_view why) {
    if (!caller) return;
    std::unique_ptr<CallerLine> line = std::move(caller);
    lineLost = true;
    if (!why.empty()) log.Write(kLogNote, why);
    closing.reset();
    if (line->BeginClose()) {
        closing = std::move(line);
        closingUntil = KeyClock::now() + kCloseWait;
    }
}

void NodeChannels::FinishClosing() {
    while (closing && KeyClock::now() < closingUntil) Poll(closingUntil - KeyClock::now(), false);
    closing.reset();
}

// --- the loop ---

void NodeChannels::CheckCarrier() const {
    if (lineLost) throw CarrierLost{};
}

bool NodeChannels::PumpUntil(KeyClock::time_point deadline, const std::function<bool()>& done) {
    for (;;) {
        ActOnCallEvents();
        CheckCarrier();
        if (done()) return true;
        const auto left = deadline - KeyClock::now();
        if (left <= std::chrono::nanoseconds::zero()) return false;
        Poll(std::min<std::chrono::nanoseconds>(left, kLongestPoll), true);
    }
}

void NodeChannels::ActOnCallEvents() {
    while (const std::optional<NodeEvent> event = keys.TakeCallEvent()) {
        if (callEvents.act) callEvents.act(*event);
    }
}

// Flushes, then sleeps until something comes or the time is up, and takes what came: the sources read
// in the turn, the keys are acted on after it. Within a wait for room the plug-in is inside a write, so
// its key handler is not called; the keys are queued instead.
void NodeChannels::Poll(std::chrono::nanoseconds timeout, bool offerKeys) {
    FlushOutput();
    loop.Turn(timeout);
    const KeyClock::time_point now = loop.Now();
    ActOnStop();
    if (stopDue && caller && (now >= *stopDue || !InChat())) {
        stopDue.reset();
        keys.Push(ClockEvent::StopDue);
    }
    sysop.TakeKeys(now, sysopKeys);
    for (const DecodedKey& key : sysopKeys) OnSysopKey(key, offerKeys);
    sysopKeys.clear();
    if (caller) caller->SettleKeys(now, callerKeys);
    for (const NodeKey& key : callerKeys) keys.Push(key);
    callerKeys.clear();
    SendToCaller();  // telnet's answers to what came
}

void NodeChannels::ActOnStop() {
    if (!StopTaken() || !caller || stopPosted) return;
    const std::string why = "The node was asked to stop (signal " + std::to_string(StopSignal()) + ")";
    if (!stopGoodbyes) {
        LoseLine(why);
    } else {
        stopPosted = true;
        log.Write(kLogNote, why);
        keys.Push(ClockEvent::Stopping);
    }
}

void NodeChannels::WantStop(io::Wants& wants) {
    if (io::Source* signals = StopSignals()) {
        signals->Want(wants);
    } else {
        wants.Watch(-1, 0);
    }
}

void NodeChannels::StopReady(std::span<const pollfd> got, io::Clock::time_point now) {
    if (io::Source* signals = StopSignals()) signals->Ready(got, now);
    ActOnStop();
}

// The line's two slots: read while the keys have room (always during a transfer), written while output
// waits; its time limits, the send patience and the chat's end at a stop.
void NodeChannels::WantCaller(io::Wants& wants) {
    callerReading = caller && (caller->Raw() || keys.Size() < kKeysHeld);
    callerWriting = caller && caller->WantsWrite();
    if (!caller) {
        wants.Watch(-1, 0);
        wants.Watch(-1, 0);
        return;
    }
    caller->SetReadPaused(!callerReading);
    caller->Want(wants, callerReading);
    // The send patience runs out at a turn of its own, while output waits and nothing else comes.
    if (caller->Waiting()) wants.Due(lastTaken + Patience());
    wants.Due(stopDue);
}

// One descriptor both ways has both in its first slot. The line may be lost at any step (a failed read
// or write): each step asks again whether it is still there. Read first: what the caller typed before
// a hang-up still counts, and the hang-up reads as one.
void NodeChannels::CallerReady(std::span<const pollfd> got, io::Clock::time_point now) {
    if (!caller) return;
    const short in = got[0].revents;
    const short out = got[1].fd >= 0 ? got[1].revents : in;
    const bool readable = (in & (POLLIN | POLLERR | POLLHUP)) != 0 || caller->InputWaiting();
    if (callerReading && readable && !caller->Receive(now, callerKeys)) LoseLine("Carrier lost");
    if (callerWriting && caller && (out & (POLLOUT | POLLERR | POLLHUP)) != 0) SendToCaller(true);
}

void NodeChannels::WantClosing(io::Wants& wants) {
    if (!closing) {
        wants.Watch(-1, 0);
        wants.Watch(-1, 0);
        return;
    }
    closing->Want(wants, true);
    wants.Due(closingUntil);
}

// What the peer sends now is no more the call's; its end, or the moment's end, ends the line.
void NodeChannels::ClosingReady(std::span<const pollfd> got, io::Clock::time_point now) {
    if (!closing) return;
    const short in = got[0].revents;
    const short out = got[1].fd >= 0 ? got[1].revents : in;
    bool over = now >= closingUntil;
    if (!over && ((in & (POLLIN | POLLERR | POLLHUP)) != 0 || closing->InputWaiting()))
        over = !closing->Receive(now, closingKeys);
    closingKeys.clear();
    if (!over && (out & (POLLOUT | POLLERR | POLLHUP)) != 0) over = !closing->Send(true);
    if (over) closing.reset();
}

bool NodeChannels::InChat() const {
    return link::ListedState(sysop.Status().Info().state, false) == link::NodeState::Chat;
}

void NodeChannels::OnSysopKey(const DecodedKey& key, bool offerKeys) {
    if (key.kind == DecodedKey::Kind::CursorReport) return;
    if (offerKeys && keyHandler != nullptr && keyHandler(key.code) != 0) return;
    if (key.kind == DecodedKey::Kind::Extended && callEvents.takes) {
        const std::optional<SysopCommand> command = SysopCommandOf(key.code);
        if (command && callEvents.takes(*command)) {
            keys.Push(*command);
            return;
        }
    }
    keys.Push(NodeKey{key.code, KeySide::Local});
}

void NodeChannels::FlushOutput() {
    if (caller) caller->FlushPoint();
    SendToCaller();  // the caller's screen first: the line is the slower way
    sysop.Flush();
}

// --- ServiceIo ---

void NodeChannels::DropLocalKeys() {
    Poll(std::chrono::nanoseconds::zero(), true);  // what is typed but not yet read counts as type-ahead too
    keys.Drop(KeySide::Local);
}

void NodeChannels::EndRaw() {
    if (caller) caller->SetRaw(false);
}

void NodeChannels::Tone(uint16_t hz, uint16_t ms) {
    FlushOutput();
    sysop.Tone(hz, ms);
}

// --- NodeIo ---

void NodeChannels::Write(std::string_view bytes) {
    CheckCarrier();
    WriteLocal(bytes);
    if (remoteOutput) WriteCaller(bytes);
}

void NodeChannels::WriteLocal(std::string_view bytes) { sysop.Show(bytes); }

void NodeChannels::Flush() {
    FlushOutput();
    CheckCarrier();
}

NodeKey NodeChannels::WaitKey() { return WaitIdleKey(false); }

NodeKey NodeChannels::WaitIdleKey(bool charactersOnly) {
    std::optional<NodeKey> key;
    auto take = [&] { return (key = keys.Take(charactersOnly)).has_value(); };
    if (idleLimit <= std::chrono::seconds::zero()) {
        PumpUntil(KeyClock::time_point::max(), take);
        return *key;
    }
    const auto end = KeyClock::now() + idleLimit;
    if (PumpUntil(end - std::min(kIdleWarning, idleLimit), take)) return *key;
    Write(kIdleWarningText);
    if (PumpUntil(end, take)) return *key;
    log.Write(kLogNote, (callerName.empty() ? callerAddress : callerName) + " was let go for idling " +
                            std::to_string(idleLimit.count()) + " s");
    idledOut = true;
    HangUp(kIdleGoodbye);
    CheckCarrier();
    throw CarrierLost{};
}

NodeKey NodeChannels::WaitLocalKey() {
    std::optional<NodeKey> key;
    PumpUntil(KeyClock::time_point::max(), [&] { return (key = keys.TakeLocal(false)).has_value(); });
    return *key;
}

std::optional<NodeKey> NodeChannels::PollKey(std::chrono::milliseconds timeout) {
    std::optional<NodeKey> key;
    PumpUntil(KeyClock::now() + timeout, [&] {
        key = caller && caller->Raw() ? keys.TakeLocal(false) : keys.Take(false);
        return key.has_value();
    });
    return key;
}

void NodeChannels::SendRaw(std::string_view bytes) {
    CheckCarrier();
    FlushOutput();
    if (caller) caller->SetRaw(true);
    do {
        if (!caller) break;
        const std::string_view piece = bytes.substr(0, kWritePiece);
        bytes.remove_prefix(piece.size());
        caller->QueueUncoded(piece);
        SendToCaller();
        HoldBack();
    } while (!bytes.empty());
    CheckCarrier();
}

std::string NodeChannels::ReceiveRaw(std::chrono::milliseconds timeout) {
    CheckCarrier();
    if (caller) caller->SetRaw(true);
    std::string got;
    PumpUntil(KeyClock::now() + timeout, [&] {
        if (caller) got += caller->TakeRaw();
        return !got.empty();
    });
    return got;
}

}  // namespace frundak::console
