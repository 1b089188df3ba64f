// The node's channels: the sysop's console and the caller's telnet line, each with its screen codec and
// key decoder, one queue of keys from both sides in the order they came, and the output buffers.
//
// Output is buffered and written when the node waits (Pump) or flushes, so that what one typed key
// causes leaves in one write to each screen. The caller's socket is never waited on in a write: what it
// does not take stays pending, and Pump sends more when the socket has room. Pump is the one place that
// waits: it flushes, then sleeps in ppoll() until input arrives on the console, the caller's line or the
// listening socket, the caller's socket takes pending output, or the time is up, and it decodes what
// came. Only when the pending output passes a bound does an emit wait, through Pump, so the sysop's keys
// still act; a caller who takes nothing for the send patience counts as lost. Nothing spins the CPU.
//
// When the caller's line fails or the sysop hangs up, the line is marked lost; every wait and write of
// NodeIo then throws CarrierLost, which ends the plug-in's run and the call.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codec/dos_screen.h"
#include "codec/key_decoder.h"
#include "codec/telnet_line.h"
#include "functions/node_io.h"
#include "host/host_api.h"
#include "node/host_log.h"
#include "node/local_console.h"
#include "node/status_line.h"

namespace frundak::console {

struct IncomingCall {
    int fd;
    std::string address;
};

class NodeChannels : public NodeIo {
public:
    NodeChannels(LocalConsole& console, HostLog& log, std::string configFolder, std::string dataFolder);
    ~NodeChannels() override;
    NodeChannels(const NodeChannels&) = delete;
    NodeChannels& operator=(const NodeChannels&) = delete;

    // --- the caller's line ---
    // The listening socket: Pump answers it, with a call when no caller is on, "busy" otherwise.
    void SetListener(int fd) { listenFd = fd; }
    std::optional<IncomingCall> TakeIncoming();
    void AttachCaller(int fd, std::string address);  // negotiates telnet
    void SetCallerName(std::string name) { callerName = std::move(name); }
    // Says the text to the caller (as printed text), then closes the line; the call counts as lost.
    void HangUp(std::string_view farewell);
    void DropLine();  // hangs up at once, without waiting for pending output
    bool CallerOn() const { return caller != nullptr; }
    bool LineLost() const { return lineLost; }
    void CheckCarrier() const;  // throws CarrierLost when the caller's line is gone
    void EndCall();             // forgets the call, lost or not; the node is ready for the next
    const TelnetLine* Telnet() const;
    void SetCallerCharset(Charset charset);
    void SetCallerAnsi(bool ansi);
    void SendCallerSequence(std::string_view bytes);  // bytes that bypass the codec (the ANSI probe)
    bool CursorReported() const;
    void EndRaw();  // the caller's bytes are keys again, after a file transfer

    // --- output ---
    void Emit(std::string_view bytes);        // the sysop's screen, and the caller's unless remote is off
    void EmitLocal(std::string_view bytes);   // the sysop's screen only
    void EmitCaller(std::string_view bytes);  // the caller's screen only
    void SetRemoteOutput(bool on) { remoteOutput = on; }
    bool RemoteOutput() const { return remoteOutput; }
    void FlushOutput();  // never throws, never waits; a failed write to the caller marks the line lost
    // How long a caller may take no output while an emit waits for room (30 s unless set).
    void SetSendPatience(std::chrono::milliseconds patience) { sendPatience = patience; }
    void Bell();  // the console's bell, for a note of a tune
    StatusLine& Status() { return status; }

    // --- keys ---
    // Flushes, then waits up to the timeout for input and decodes it.
    void Pump(std::chrono::nanoseconds timeout);
    // The next key from either side; extended keys are dropped when only characters are wanted.
    std::optional<NodeKey> TakeKey(bool charactersOnly);
    std::optional<NodeKey> TakeLocalKey(bool charactersOnly);
    void DropLocalKeys();  // the local keyboard's type-ahead
    void QueueLocalKey(uint16_t code);
    void SetKeyHandler(HostKeyHandler handler) { keyHandler = handler; }  // kind 6, the plug-in's
    // The host's own keys (Alt-H, Alt-L ...): called with each local extended key the plug-in left;
    // true when the host took it.
    void SetHostKeyAction(std::function<bool(uint16_t)> action) { hostKeyAction = std::move(action); }
    uint64_t CallerKeysTaken() const { return callerKeysTaken; }

    // --- NodeIo ---
    void Write(std::string_view bytes) override;
    void WriteLocal(std::string_view bytes) override;
    void Flush() override;
    NodeKey WaitKey() override;
    NodeKey WaitLocalKey() override;
    std::optional<NodeKey> PollKey(std::chrono::milliseconds timeout) override;
    void SendRaw(std::string_view bytes) override;
    std::string ReceiveRaw(std::chrono::milliseconds timeout) override;
    bool HasCaller() const override;
    void Log(int level, std::string_view text) override;
    std::string CallerName() const override { return callerName; }
    std::string CallerAddress() const override;
    std::string ConfigFolder() const override { return configFolder; }
    std::string DataFolder() const override { return dataFolder; }

private:
    struct CallerLine;

    void ReadConsole(KeyClock::time_point now);
    void ReadCaller(KeyClock::time_point now);
    void AnswerListener();
    void OnLocalKey(const DecodedKey& key);
    void OnCallerKey(const DecodedKey& key);
    void SendToCaller();
    bool CallerPending() const;
    void HoldBackCaller();  // waits while the pending output is past its bound
    void DrainCaller();     // waits until all pending output is sent, before the line is closed
    void WaitForCaller(std::size_t left);
    void LoseLine(std::string_view why);

    LocalConsole& console;
    HostLog& log;
    std::string configFolder;
    std::string dataFolder;
    bool consoleOpen = true;
    KeyDecoder localDecoder{kLocalEscTimeout, true};
    DosScreenCodec localCodec{Charset::Utf8, true};
    std::string localOut;
    StatusLine status;

    int listenFd = -1;
    std::optional<IncomingCall> incoming;
    std::unique_ptr<CallerLine> caller;
    std::string callerName;
    std::string callerAddress;  // kept after the line is gone, for the log and the lock-out
    bool lineLost = false;
    bool remoteOutput = true;
    bool rawMode = false;
    std::string rawIn;
    std::chrono::milliseconds sendPatience{30000};
    bool waitingForCaller = false;

    std::deque<NodeKey> keys;
    HostKeyHandler keyHandler = nullptr;
    std::function<bool(uint16_t)> hostKeyAction;
    uint64_t callerKeysTaken = 0;
};

}  // namespace frundak::console
