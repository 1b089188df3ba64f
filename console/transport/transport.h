// A transport turns a caller's connection into bytes in and out: telnet on the board's port, a stream a
// door's board has already decoded, SSH, a WebSocket. Everything above it (the caller's screen codec,
// the optimiser, the key decoder, the back-pressure) is the caller line's, once for every transport.
//
// The node's one poll loop waits on the transport's descriptors: ReadFd for what comes, WriteFd for room
// while the line has output pending or the transport has bytes of its own to write (WantsWrite). The
// transport never waits: Write passes on what the connection takes now, Read takes what has come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frundak::console {

class TelnetLine;

struct WindowSize {
    int columns = 80;
    int rows = 24;
};

class Transport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Transport() = default;
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    virtual int ReadFd() const = 0;
    virtual int WriteFd() const { return ReadFd(); }
    // Bytes of the transport's own wait to go out, though the line has none pending.
    virtual bool WantsWrite() const { return false; }
    // How many bytes of its own (pongs, closes, protocol answers) the transport holds unsent: they count
    // against the same bound as the line's output, so nothing a caller sends makes the node queue
    // without bound.
    virtual std::size_t OwnPending() const { return 0; }

    // A mark that the caller's client answers only once it has read everything sent before it (telnet's
    // TIMING-MARK), appended to the wire; false where the transport has none.
    virtual bool Mark(std::string& wire) {
        (void)wire;
        return false;
    }
    // How many marks the client has answered, and whether it can be relied on to answer every mark to
    // come.
    virtual uint64_t MarksAnswered() const { return 0; }
    virtual bool MarksReliable() const { return false; }

    // What the transport says first (telnet's offers), into the line's output.
    virtual void Start(std::string& wire) { (void)wire; }
    // The caller's bytes as they go on the wire (telnet doubles IAC), appended to `wire`.
    virtual void Frame(std::string_view bytes, std::string& wire) { wire += bytes; }
    // A transport that gathers what Frame gave it (the WebSocket's one message a flush point) puts it
    // into `wire` here; the line seals before it writes.
    virtual void Seal(std::string& wire) { (void)wire; }
    // Sends what the transport holds of its own (WantsWrite); false when the connection failed.
    virtual bool Flush() { return true; }
    // Passes on the front of the wire bytes that the connection takes now: how many (maybe 0), or -1 with
    // errno set when the connection failed.
    virtual ssize_t Write(const char* bytes, std::size_t size) = 0;
    // Takes what came: the caller's data is appended to `data`, the transport's answers to `wire`. False
    // once the caller hung up or the connection failed.
    virtual bool Read(std::string& data, std::string& wire) = 0;

    // When the transport next needs a turn though nothing comes (a handshake's time limit), and whether
    // the connection is to end at `now`.
    virtual std::optional<Clock::time_point> Deadline() const { return std::nullopt; }
    virtual bool Expired(Clock::time_point now) const {
        (void)now;
        return false;
    }

    // What the caller's terminal told about itself; settled once it answered or never will.
    virtual std::string TerminalType() const { return {}; }
    virtual bool TerminalTypeSettled() const { return true; }
    virtual std::optional<WindowSize> Window() const { return std::nullopt; }
    // The name the caller gave its transport as it came in (an SSH user name); empty where it gives none.
    virtual std::string UserName() const { return {}; }
    // Whether the caller's data flows yet (an SSH caller before the session channel's shell request:
    // not yet).
    virtual bool Carrier() const { return true; }
    // Whether the caller's end can receive a file by ZMODEM (the board's web page cannot).
    virtual bool TakesFiles() const { return true; }
    virtual const char* Name() const = 0;  // "telnet", "stream", "ssh", for the log and the node list
    virtual const TelnetLine* Telnet() const { return nullptr; }
};

}  // namespace frundak::console
