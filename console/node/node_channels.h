// The node's channels: the sysop's side, the caller's line, the one queue of keys from both in the order
// they came, and the node's one loop (io/loop.h) that serves them all. Its sources: the stop signals,
// the sysop's side, the caller's line, a line being closed, and whatever else the node waits on (the
// page hook, a transfer program's pipes), added with AddSource.
//
// Output is held and written when the node waits or flushes, so that what one typed key causes leaves in
// one write to each screen. The loop is the one place that waits: it flushes, then sleeps one turn until
// the sysop types, the caller sends, the caller's connection takes pending output, another source is
// ready, or the time is up, and it decodes what came. Nothing spins the CPU.
//
// The caller's socket is never waited on in a write: what it does not take stays pending. Only when the
// pending output passes a bound does a write wait for room, and then only until the sysop types: the
// sysop's side never waits for the caller's line. A caller whose end takes nothing for the send
// patience while output waits (any amount, also in the kernel's queue) is let go at whatever turn of
// the loop, and so is one whose output not taken passes the hard bound; the host log and the sysop's
// screen say why.
//
// The call's own events (the sysop's hang-up and lock-out, the door's clock) are queued with the keys as
// they arrive and acted on only between waits, never inside one: an action that itself waits (a farewell
// sent before the line is closed) cannot start a second wait inside the first.
//
// When the caller's line fails or the sysop hangs up, the line is marked lost; every wait and write of
// NodeIo then throws CarrierLost, which ends the plug-in's run and the call. A lost line whose protocol
// has a goodbye (a WebSocket's close, SSH's) is closed on the loop: the peer's answer is waited for a
// moment while the node goes on, and at the end of the call (EndCall) for at most that moment.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/loop.h"
#include "node/caller_line.h"
#include "node/host_log.h"
#include "node/service_io.h"
#include "node/sysop_side.h"

namespace frundak::console {

// How long before an idle caller is let go the warning comes.
inline constexpr std::chrono::seconds kIdleWarning{30};
// How long the peer's answer to the node's goodbye in its protocol is waited for.
inline constexpr std::chrono::seconds kCloseWait{1};

struct IncomingCall {
    int fd;
    std::string address;
    // The caller's transport on fd, made when the call begins; empty: telnet.
    std::function<std::unique_ptr<Transport>()> transport;
};

// Which of the sysop's commands the call takes, asked as each key arrives (the others stay keys), and
// what the call does with each of its events, at the next point between waits.
struct CallEvents {
    std::function<bool(SysopCommand)> takes;
    std::function<void(const NodeEvent&)> act;
};

class NodeChannels : public ServiceIo {
public:
    NodeChannels(SysopSide& sysop, HostLog& log, std::string configFolder, std::string dataFolder);
    ~NodeChannels() override;
    NodeChannels(const NodeChannels&) = delete;
    NodeChannels& operator=(const NodeChannels&) = delete;

    // --- the call ---
    void AttachCaller(int fd, std::string address);  // negotiates telnet
    void AttachCaller(std::unique_ptr<CallerLine> line);
    void SetCallerName(std::string name) { callerName = std::move(name); }
    // Says the text to the caller (as printed text), then closes the line; the call counts as lost. A
    // call event that comes meanwhile (the sysop's hang-up) cuts the farewell short.
    void HangUp(std::string_view farewell);
    void DropLine();  // hangs up at once, without waiting for pending output
    bool LineLost() const { return lineLost; }
    // Forgets the call, lost or not, and every key left from it; the node is ready for the next.
    void EndCall();
    // The caller's transport when it speaks telnet; null otherwise (no caller, a decoded stream, SSH).
    const Transport* Telnet() const;
    const Transport* CallerTransport() const { return caller ? &caller->Connection() : nullptr; }
    void SetCallerCharset(Charset charset);
    void SetCallerAnsi(bool ansi);
    void SendCallerSequence(std::string_view bytes);  // bytes that bypass the codec (the ANSI probe)
    bool CursorReported() const;
    std::optional<CursorPosition> CallerCursorReport() const {
        return caller ? caller->LastCursorReport() : std::nullopt;
    }
    void WriteCaller(std::string_view bytes);  // the caller's screen only
    // How long a caller's end may take nothing while output waits for it (30 s unless set).
    void SetSendPatience(std::chrono::milliseconds patience) { sendPatience = patience; }
    void SetCallEvents(CallEvents value) { callEvents = std::move(value); }
    // An event of the node's own (its clock), acted on at the next point between waits as the sysop's
    // commands are.
    void Post(ClockEvent event) { keys.Push(event); }
    // A stop signal drops the line at once; with goodbyes, it posts ClockEvent::Stopping once instead,
    // for the call to end in its own words.
    void SetStopGoodbyes(bool on) { stopGoodbyes = on; }
    // ClockEvent::StopDue at that moment, or as soon as the chat has ended if that is sooner.
    void StopAt(KeyClock::time_point due) { stopDue = due; }
    bool InChat() const;  // the chat runs (with the host functions it starts)
    // How long a wait for a key at the node's own prompts may last (0: for ever): a warning comes
    // kIdleWarning before the end, and at the end the caller is let go. IdledOut tells that it happened.
    void SetIdleLimit(std::chrono::seconds limit) { idleLimit = limit; }
    bool IdledOut() const { return idledOut; }
    uint64_t CallerKeysTaken() const { return keys.CallerKeysTaken(); }
    uint64_t LoopTurns() const { return loop.Turns(); }  // the node's wake-ups

    // --- ServiceIo ---
    void CheckCarrier() const override;
    NodeKey WaitIdleKey(bool charactersOnly) override;
    NodeEvents& Keys() override { return keys; }
    void DropLocalKeys() override;
    void SetKeyHandler(HostKeyHandler handler) override { keyHandler = handler; }
    void SetRemoteOutput(bool on) override { remoteOutput = on; }
    bool RemoteOutput() const override { return remoteOutput; }
    void EndRaw() override;
    void Tone(uint16_t hz, uint16_t ms) override;
    StatusLine& Status() override { return sysop.Status(); }

    // --- NodeIo ---
    void Write(std::string_view bytes) override;
    void WriteLocal(std::string_view bytes) override;
    void Flush() override;
    NodeKey WaitKey() override;
    NodeKey WaitLocalKey() override;
    std::optional<NodeKey> PollKey(std::chrono::milliseconds timeout) override;
    void SendRaw(std::string_view bytes) override;
    std::string ReceiveRaw(std::chrono::milliseconds timeout) override;
    bool HasCaller() const override { return caller != nullptr; }
    bool CallerTakesFiles() const override {
        return caller != nullptr && caller->Connection().Traits().takesFiles;
    }
    bool PumpUntil(KeyClock::time_point deadline, const std::function<bool()>& done) override;
    void AddSource(io::Source& source) override { loop.Add(source); }
    void RemoveSource(io::Source& source) override { loop.Remove(source); }
    bool LocalKeyWaiting() const override { return keys.HasLocal(); }
    bool RawWaiting() const override { return caller != nullptr && caller->RawWaiting(); }
    bool Log(int level, std::string_view text) override { return log.Write(level, text); }
    std::string CallerName() const override { return callerName; }
    std::string CallerAddress() const override { return callerAddress; }
    std::string ConfigFolder() const override { return configFolder; }
    std::string DataFolder() const override { return dataFolder; }

private:
    // A source of the loop that the channels serve themselves: the stop signals, the caller's line, a
    // line being closed.
    struct OwnSource : io::Source {
        using WantOf = void (NodeChannels::*)(io::Wants&);
        using ReadyOf = void (NodeChannels::*)(std::span<const pollfd>, io::Clock::time_point);
        OwnSource(NodeChannels& owner, WantOf want, ReadyOf ready)
            : channels(owner), onWant(want), onReady(ready) {}
        void Want(io::Wants& wants) override { (channels.*onWant)(wants); }
        void Ready(std::span<const pollfd> got, io::Clock::time_point now) override {
            (channels.*onReady)(got, now);
        }
        NodeChannels& channels;
        WantOf onWant;
        ReadyOf onReady;
    };

    std::string SysopAddress() const;
    void Poll(std::chrono::nanoseconds timeout, bool offerKeys);  // one turn of the loop
    void ActOnCallEvents();                                       // only between waits
    void ActOnStop();    // a stop signal that came: the line lost, or the call told to end
    void FlushOutput();  // never throws, never waits
    void SendToCaller(bool room = false);
    void WantStop(io::Wants& wants);
    void StopReady(std::span<const pollfd> got, io::Clock::time_point now);
    void WantCaller(io::Wants& wants);
    void CallerReady(std::span<const pollfd> got, io::Clock::time_point now);
    void WantClosing(io::Wants& wants);
    void ClosingReady(std::span<const pollfd> got, io::Clock::time_point now);
    void FinishClosing();  // waits on the loop for the closing line's end, a moment at most
    void OnSysopKey(const DecodedKey& key, bool offerKeys);
    void HoldBack();
    // Waits, sending, until no more than `left` bytes are pending, a call event came, or (when the sysop's
    // side may go on) the sysop typed, or the line is lost.
    void WaitForRoom(std::size_t left, bool sysopGoesOn);
    void LoseLine(std::string_view why);
    void LetGo(const std::string& why);  // by the node's own bounds: the log and the sysop's screen told
    std::chrono::milliseconds Patience() const;  // for the caller's end now (only with a caller)

    SysopSide& sysop;
    HostLog& log;
    std::string configFolder;
    std::string dataFolder;

    std::unique_ptr<CallerLine> caller;
    std::string callerName;
    std::string callerAddress;  // kept after the line is gone, for the log and the lock-out
    bool lineLost = false;
    bool remoteOutput = true;
    std::chrono::milliseconds sendPatience{30000};
    uint64_t takenSeen = 0;          // what the caller had taken when lastTaken was noted
    KeyClock::time_point lastTaken;  // when the caller last took output, or had none waiting
    std::chrono::seconds idleLimit{0};
    bool idledOut = false;
    bool stopGoodbyes = false;
    bool stopPosted = false;
    std::optional<KeyClock::time_point> stopDue;

    std::unique_ptr<CallerLine> closing;  // lost, its protocol's goodbye said, the peer's answer awaited
    KeyClock::time_point closingUntil;
    bool callerReading = false;  // what the caller's slots asked for this turn
    bool callerWriting = false;

    NodeEvents keys;  // and the call's events among them
    HostKeyHandler keyHandler = nullptr;
    CallEvents callEvents;
    // Kept from turn to turn, so that a turn allocates nothing.
    std::vector<DecodedKey> sysopKeys;
    std::vector<NodeKey> callerKeys;
    std::vector<NodeKey> closingKeys;

    io::Loop loop;
    OwnSource stopSource{*this, &NodeChannels::WantStop, &NodeChannels::StopReady};
    OwnSource callerSource{*this, &NodeChannels::WantCaller, &NodeChannels::CallerReady};
    OwnSource closingSource{*this, &NodeChannels::WantClosing, &NodeChannels::ClosingReady};
};

}  // namespace frundak::console
