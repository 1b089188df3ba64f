// How a caller's bytes arrive: a transport turns a connection into bytes in and out and tells what the
// caller's end said of itself (terminal type, window size, a user name, whether data flows yet). The
// ways in: a stream (a door's socket, pipes or a pty, decoded by its board), telnet (the telnet layer,
// telnet_transport.h, over a stream or over WebSocket messages), SSH, and a WebSocket. Everything
// above a transport (the caller's screen codec, the optimiser, the key decoder, the back-pressure) is
// the caller line's, once for every transport.
//
// What kind a transport is comes as an enum, and what each kind does (its name, its mark on the
// sysop's list, whether it speaks telnet, asks telnet's timing marks, takes files) from one table.
//
// The write path is one: the line's wire bytes wait in an io::OutputQueue and Send passes on from its
// front what the connection takes now, with the transport's own bytes (a pong, libssh's answers) first
// where they must go first. The transport never waits: the node's loop asks it, at every turn, which
// descriptors to wait on (Want), and calls Read when they have something and Send when they have room.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/loop.h"
#include "io/output_queue.h"

namespace frundak::console {

enum class TransportKind { Stream, Telnet, Ssh, Web, WebTelnet };

struct TransportTraits {
    TransportKind kind;
    std::string_view name;      // for the log
    std::string_view listMark;  // after the caller's address on the sysop's list; empty: none
    bool telnet;                // speaks telnet: options, IAC doubled, TTYPE and NAWS
    // Asks telnet's TIMING-MARK after output; not inside WebSocket messages, which go one a flush point.
    bool timingMarks;
    bool takesFiles;  // the caller's end may run a ZMODEM receiver (the board's web page has none)
};

inline constexpr TransportTraits kTransportTraits[] = {
    {TransportKind::Stream, "stream", "", false, false, true},
    {TransportKind::Telnet, "telnet", "", true, true, true},
    {TransportKind::Ssh, "ssh", "ssh", false, false, true},
    {TransportKind::Web, "web", "web", false, false, false},
    {TransportKind::WebTelnet, "web (telnet)", "web", true, false, true},
};

const TransportTraits& TraitsOf(TransportKind kind);
// What a transport of this kind is with the telnet layer over it: a stream is telnet, a WebSocket's
// messages are telnet over the web; any other kind stays what it is.
TransportKind TelnetOver(TransportKind inner);

struct WindowSize {
    int columns = 80;
    int rows = 24;
};

// What the caller's end told about itself, kept up to date by the transport as it learns it.
struct CallerFacts {
    std::string terminalType;
    bool terminalTypeSettled = true;  // it answered, or never will
    std::optional<WindowSize> window;
    std::string userName;        // the name given to the transport as it came in (an SSH login); may be empty
    bool carrier = true;         // the caller's data flows (an SSH caller before its shell request: not yet)
    uint64_t marksAnswered = 0;  // timing marks the client answered
    bool marksReliable = false;  // and whether it can be relied on to answer every mark to come
};

class Transport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Transport() = default;
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    virtual TransportKind Kind() const = 0;
    const TransportTraits& Traits() const { return TraitsOf(Kind()); }

    // --- the loop ---
    virtual int ReadFd() const = 0;  // where the caller's bytes are read
    virtual int WriteFd() const { return ReadFd(); }
    // The two slots the transport waits on this turn, in this order: its input (while `reading`: the
    // line takes more; a negative descriptor otherwise) and its room (while `writing`: the line has
    // output or the transport bytes of its own; negative where it is the input's descriptor or none is
    // wanted); and when it needs a turn though nothing comes (a time limit, input it took in already).
    virtual void Want(io::Wants& wants, bool reading, bool writing) const;
    // Input the transport took in already (while sending), to be read without the descriptor: the
    // transport's Want then asks for a turn at once.
    virtual bool InputWaiting() const { return false; }
    // Bytes of its own wait to go out, though the line has none.
    virtual bool WantsWrite() const { return false; }
    // How many bytes of its own (pongs, closes, protocol answers) the transport holds unsent: they count
    // against the same bound as the line's output, so nothing a caller sends makes the node queue
    // without bound.
    virtual std::size_t OwnPending() const { return 0; }

    // --- output ---
    // What the transport says first (telnet's offers), into the wire.
    virtual void Start(io::OutputQueue& wire) { (void)wire; }
    // The caller's bytes as they go on the wire (telnet doubles IAC).
    virtual void Frame(std::string_view bytes, io::OutputQueue& wire) { wire.Append(bytes); }
    // A transport that gathers what Frame gave it (the WebSocket's one message a flush point) puts it on
    // the wire here; the line seals before it sends.
    virtual void Seal(io::OutputQueue& wire) { (void)wire; }
    // Passes on the transport's own bytes and from the front of the wire what the connection takes now;
    // `room`: the loop has just found the connection writable. False once the connection failed.
    virtual bool Send(io::OutputQueue& wire, bool room) = 0;
    // A mark that the caller's client answers only once it has read everything sent before it (telnet's
    // TIMING-MARK), onto the wire; false where the transport has none.
    virtual bool Mark(io::OutputQueue& wire) {
        (void)wire;
        return false;
    }

    // --- input ---
    // Takes what came: the caller's data is appended to `data`, the transport's answers to the wire.
    // False once the caller hung up or the connection failed.
    virtual bool Read(std::string& data, io::OutputQueue& wire) = 0;
    // Whether the connection is to end at `now` (a handshake's time limit, a peer that answers no ping).
    virtual bool Expired(Clock::time_point now) const {
        (void)now;
        return false;
    }

    // --- the end ---
    // The node ends the call: the transport says so in its protocol (a WebSocket close, SSH's exit
    // status and close). True when the peer's answer is worth a moment's wait on the loop, until Read
    // reports the end; false when there is nothing to wait for.
    virtual bool BeginClose() { return false; }

    // --- what the caller's end said ---
    virtual const CallerFacts& Facts() const = 0;
    std::string TerminalType() const { return Facts().terminalType; }
    bool TerminalTypeSettled() const { return Facts().terminalTypeSettled; }
    std::optional<WindowSize> Window() const { return Facts().window; }
    std::string UserName() const { return Facts().userName; }
    bool Carrier() const { return Facts().carrier; }
};

}  // namespace frundak::console
