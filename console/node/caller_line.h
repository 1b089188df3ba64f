// The caller's line: the caller's screen optimiser, codec and key decoder over the caller's transport
// (telnet, a door's decoded stream, SSH, ...), and the output the transport has not taken yet. The
// optimiser leaves out what would not change the caller's screen; FlushPoint sends what it still owes,
// so at every flush the screen shows what the plug-in's output asked for. The connection is never waited
// on here: the output waits in the line's io::OutputQueue, Send passes on what the transport takes now
// and keeps the rest, in order; the node's loop calls it again when the transport has room (Want says
// which descriptors to wait on).
//
// What the far end has taken is told by the kernel where the descriptor can say how much of what was
// written to it still waits there (a socket's send queue, a pipe's bytes): bytes the kernel holds for a
// caller who reads nothing are no progress, so a caller who stops reading shows as such at once, not
// only once the kernel's buffers are full.
//
// The caller's own kernel takes in what it has room for (a receive buffer of 64 KiB or more) whether
// its program reads or not. Where the transport has marks that the caller's client answers only once it
// has read everything before them (telnet's TIMING-MARK) and the client answers them, a mark follows
// the output now and then (one at a time, at most once a second, right behind what the transport
// took); once the caller's end has the mark, only its answer tells that the caller reads, not the
// kernel's word that bytes arrived. The answer is waited for a little longer when much was sent before
// the mark (MarkAllowance), and not at all once much more followed it (the kernel's word tells then).
//
// During a file transfer the line is raw: what the caller sends is kept as bytes, not decoded as keys.
//
// The board's own node has the caller's telnet socket. A door gets what the board it runs under hands
// over: the caller's telnet socket too, or a stream the board has already decoded (a socket, or
// standard input and output, maybe a pty), where telnet is neither spoken nor escaped, since the board
// does both. Every line takes CR, CR LF and CR NUL as one Enter.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "codec/key_decoder.h"
#include "codec/screen_optimizer.h"
#include "codec/telnet_line.h"
#include "functions/node_io.h"
#include "io/loop.h"
#include "io/output_queue.h"
#include "transport/transport.h"

namespace frundak::console {

// Where the caller's terminal said its cursor was, from 1.
struct CursorPosition {
    int row = 0;
    int column = 0;
};

struct CallerLineSetup {
    int inputFd = -1;
    int outputFd = -1;   // the same as inputFd on a socket
    bool telnet = true;  // false: a stream the board has already decoded
    bool socket = true;  // false: read() and write(), as on a pipe or a pty
    // Closed with the line. A door's standard input and output stay open: the board's terminal is
    // given back through them.
    bool closeFds = true;
    // The text never carries byte 0xFF (code page 437's no-break space, written as a space): on a stream
    // a board passes on to a telnet client unescaped (WWIV does), the client would take it for IAC.
    bool blankIac = false;
};

class CallerLine {
public:
    CallerLine(int fd, std::string address);  // takes the socket and offers the telnet options
    CallerLine(CallerLineSetup setup, std::string address);
    CallerLine(std::unique_ptr<Transport> transport, std::string address);
    ~CallerLine();
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    int Fd() const { return transport->ReadFd(); }         // where the caller's bytes are read
    int OutputFd() const { return transport->WriteFd(); }  // where they are written; mostly the same
    // The loop waits for room: output is pending, or the transport has bytes of its own.
    bool WantsWrite() const { return !pending.Empty() || transport->WantsWrite(); }
    // The line's two slots for the loop (its input while `reading`, its room while it has output) and
    // its deadline: a key's escape timeout, the transport's own.
    void Want(io::Wants& wants, bool reading) const;
    bool SpeaksTelnet() const { return transport->Traits().telnet; }
    const std::string& Address() const { return address; }
    const Transport& Connection() const { return *transport; }
    void SetCharset(Charset charset);
    void SetAnsi(bool ansi);
    bool CursorReported() const { return cursorReported; }
    const std::optional<CursorPosition>& LastCursorReport() const { return lastReport; }

    // --- output ---
    void Queue(std::string_view text);  // the plug-in's text, through the caller's screen codec
    // Past the optimiser and the codec (a probe, a transfer); IAC still escaped. The optimiser then
    // assumes nothing of the screen.
    void QueueUncoded(std::string_view bytes);
    void FlushPoint();  // what the optimiser owes goes into the pending output
    // The output not taken yet: the line's and the transport's own.
    std::size_t Pending() const { return pending.Size() + transport->OwnPending(); }
    uint64_t Sent() const { return pending.Sent(); }  // bytes the transport took
    // Grows whenever the far end took bytes: the kernel's queue on the line shrank, or (where the
    // descriptor tells no queue) the transport took bytes.
    uint64_t Taken() const { return taken; }
    // Output waits for the far end: the line's, the transport's own, or bytes in the kernel's queue as
    // the last Send saw it.
    bool Waiting() const;
    // False when the line failed. `room`: the loop has just found the connection writable.
    bool Send(bool room = false);
    // The node reads the line no further for now (too many keys wait): no answer to a mark can come
    // meanwhile, so none is waited for.
    void SetReadPaused(bool paused) { readPaused = paused; }
    void StopMarks() { marking = false; }  // the last words go without a mark after them
    // How much longer than the patience the answer to the mark at the caller's end may take.
    std::chrono::milliseconds MarkAllowance() const;

    // --- input ---
    // Reads what arrived; the caller's characters complete at `now` are appended. False when the caller
    // hung up or the line failed.
    bool Receive(KeyClock::time_point now, std::vector<NodeKey>& keys);
    // Input the transport took in already, to be read without waiting for the descriptor.
    bool InputWaiting() const { return transport->InputWaiting(); }
    void SettleKeys(KeyClock::time_point now, std::vector<NodeKey>& keys);
    void SetRaw(bool on);
    bool Raw() const { return raw; }
    bool RawWaiting() const { return !rawIn.empty(); }
    std::string TakeRaw();

    // --- the end ---
    // The node ends the call: the transport says so in its protocol. True when the peer's answer is
    // worth a moment's wait on the loop, until Receive reports the end.
    bool BeginClose() { return transport->BeginClose(); }

private:
    void TakeKeys(std::vector<NodeKey>& keys);  // from `decoded`
    void Out(std::string_view bytes);           // into the pending output, framed by the transport
    void OutText(std::string& encoded);         // the codec's output, 0xFF blanked where the setup asks
    // The kernel's queue on the descriptor the line is written on, where it tells one.
    std::optional<std::size_t> KernelQueue();
    void LookAtQueue();              // counts what left the kernel's queue since the last look
    void Credit(std::size_t bytes);  // the kernel's word that the far end took bytes
    bool MarkDue() const;
    bool MarkInPeer() const;
    bool MarkJudges() const;
    void TakeAnswers(KeyClock::time_point now);

    std::unique_ptr<Transport> transport;
    std::string address;
    bool failed = false;  // the transport's time ran out: the next Send reports the line failed
    // libtelnet leaves telnet's end of line to its user once BINARY is agreed, which this node always
    // asks for: the filter turns CR NUL and CR LF into one Enter.
    EnterFilter enter;
    KeyDecoder decoder{kCallerEscTimeout, false};
    ScreenOptimizer optimizer{false};
    DosScreenCodec codec{Charset::Cp437, false};
    bool cursorReported = false;
    bool blankIac = false;
    std::optional<CursorPosition> lastReport;
    io::OutputQueue pending;
    uint64_t taken = 0;
    std::optional<std::size_t> queued;  // the kernel's queue at the last look
    int queueFd = -1;                   // the descriptor queueRequest was found for
    unsigned long queueRequest = 0;     // the ioctl that tells its queue; 0: none
    bool marking = true;
    bool marksTrusted = false;          // the client answers every mark
    std::optional<uint64_t> markEnd;    // where the mark awaiting its answer ends, counted as `sent`
    uint64_t marksSeen = 0;             // answers taken
    KeyClock::time_point markAnswered;  // when the last answer came
    uint64_t confirmed = 0;             // the end of the last mark answered: read up to there
    bool readPaused = false;
    bool raw = false;
    std::string rawIn;
    // Kept from read to read, so that taking what came allocates only as it grows.
    std::string data;
    std::string entered;
    std::vector<DecodedKey> decoded;
};

}  // namespace frundak::console
