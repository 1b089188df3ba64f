// What the node's services offer the host's own functions (the message writer, file sending, showing a
// file, the status line): the two screens, the two keyboards, the caller's raw line and the log.
// The node implements it; the functions see the caller and the sysop only through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "io/loop.h"

namespace frundak::console {

// The host log's levels: 0 is an error, the host's own notes are 1, something the sysop should put
// right but that stops nothing is 2.
inline constexpr int kLogError = 0;
inline constexpr int kLogNote = 1;
inline constexpr int kLogWarning = 2;

// Thrown by any wait or write when the caller's line is gone; it ends the plug-in's run and the call.
struct CarrierLost {};

enum class KeySide { Local, Caller };

struct NodeKey {
    uint16_t code;  // a character (code page 437), or an extended key with the scan code high (local only)
    KeySide side;
};

class NodeIo {
public:
    virtual ~NodeIo() = default;

    // Code page 437 text with ANSI sequences and the host's control bytes, as the plug-in prints it.
    virtual void Write(std::string_view bytes) = 0;       // both screens (the caller's unless remote is off)
    virtual void WriteLocal(std::string_view bytes) = 0;  // the sysop's screen only
    virtual void Flush() = 0;

    // Blocks for the next key from either side; throws CarrierLost.
    virtual NodeKey WaitKey() = 0;
    // Blocks for the next key of the sysop's keyboard; caller keys meanwhile are kept for later.
    virtual NodeKey WaitLocalKey() = 0;
    // A key if one arrives within the timeout; throws CarrierLost.
    virtual std::optional<NodeKey> PollKey(std::chrono::milliseconds timeout) = 0;

    // The node's one wait: reads both sides, writes what is held, serves the sources added, acts on the
    // sysop's host keys, and returns as soon as `done` is true (true) or the deadline has passed
    // (false). Throws CarrierLost.
    virtual bool PumpUntil(std::chrono::steady_clock::time_point deadline,
                           const std::function<bool()>& done) = 0;
    // Descriptors of a function's own (a transfer program's pipes) on the node's loop, served in every
    // wait until removed.
    virtual void AddSource(io::Source& source) = 0;
    virtual void RemoveSource(io::Source& source) = 0;
    // Whether a key of the sysop's waits, or bytes of the caller's raw line: for a wait's condition.
    virtual bool LocalKeyWaiting() const = 0;
    virtual bool RawWaiting() const = 0;

    // The caller's telnet line as raw bytes, for a file transfer: Send escapes IAC, Receive undoes it
    // and answers telnet commands itself. Receive returns what arrived within the timeout (maybe
    // nothing); both throw CarrierLost.
    virtual void SendRaw(std::string_view bytes) = 0;
    virtual std::string ReceiveRaw(std::chrono::milliseconds timeout) = 0;
    virtual bool HasCaller() const = 0;
    // Whether the caller's end can receive a file at all (the board's web page cannot).
    virtual bool CallerTakesFiles() const { return true; }

    // Whether the entry was kept (on disk, or in the journal): false when the log takes nothing.
    virtual bool Log(int level, std::string_view text) = 0;

    virtual std::string CallerName() const = 0;
    virtual std::string CallerAddress() const = 0;
    virtual std::string ConfigFolder() const = 0;  // the --config folder
    virtual std::string DataFolder() const = 0;    // where the message base and lock-outs are kept
    // A folder apart from the data folder (the run folder) for what the data folder cannot take, such
    // as a message on a full disk; empty when there is none.
    const std::string& SpareFolder() const { return spareFolder; }
    void SetSpareFolder(std::string folder) { spareFolder = std::move(folder); }

    // Whether any key of the last line read by the host's line input came from the caller: a file
    // name in such a line is the caller's choice, and may not reach outside the host's own folders.
    virtual bool CallerTypedLastLine() const { return callerTypedLastLine; }
    void NoteLastLine(bool callerTyped) { callerTypedLastLine = callerTyped; }

    // The caller left a message for the sysop (kept somewhere, finished or not), with its subject: the
    // node may tell the sysop elsewhere (a push to the sysop's phone).
    void OnMessageLeft(std::function<void(std::string_view subject)> tell) { messageLeft = std::move(tell); }
    void TellMessageLeft(std::string_view subject) const {
        if (messageLeft) messageLeft(subject);
    }

private:
    bool callerTypedLastLine = false;
    std::string spareFolder;
    std::function<void(std::string_view subject)> messageLeft;
};

}  // namespace frundak::console
