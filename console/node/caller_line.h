// The caller's line: the socket, telnet on it, the caller's screen optimiser, codec and key decoder, and
// the output the socket has not taken yet. The optimiser leaves out what would not change the caller's
// screen; FlushPoint sends what it still owes, so at every flush the screen shows what the plug-in's
// output asked for. The socket is never waited on here: Send passes on what it takes now and
// keeps the rest pending, in order; the node's poll loop calls it again when the socket has room.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "codec/key_decoder.h"
#include "codec/screen_optimizer.h"
#include "codec/telnet_line.h"
#include "functions/node_io.h"

namespace frundak::console {

struct CallerLineSetup {
    int inputFd = -1;
    int outputFd = -1;   // the same as inputFd on a socket
    bool telnet = true;  // false: a stream the board has already decoded
    bool socket = true;  // false: read() and write(), as on a pipe or a pty
    // Closed with the line. A door's standard input and output stay open: the board's terminal is
    // given back through them.
    bool closeFds = true;
};

class CallerLine {
public:
    CallerLine(int fd, std::string address);  // takes the socket and offers the telnet options
    CallerLine(CallerLineSetup setup, std::string address);
    ~CallerLine();
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    int Fd() const { return fd; }              // where the caller's bytes are read
    int OutputFd() const { return outputFd; }  // where they are written; mostly the same
    bool HasTelnet() const { return telnetOn; }
    const std::string& Address() const { return address; }
    const TelnetLine& Telnet() const { return telnet; }
    void SetCharset(Charset charset);
    void SetAnsi(bool ansi);
    bool CursorReported() const { return cursorReported; }

    // --- output ---
    void Queue(std::string_view text);  // the plug-in's text, through the caller's screen codec
    // Past the optimiser and the codec (a probe, a transfer); IAC still escaped. The optimiser then
    // assumes nothing of the screen.
    void QueueUncoded(std::string_view bytes);
    void FlushPoint();  // what the optimiser owes goes into the pending output
    std::size_t Pending() const { return pending.size(); }
    uint64_t Sent() const { return sent; }  // bytes the socket took, to tell progress
    bool Send();                            // false when the line failed

    // --- input ---
    // Reads what arrived; the caller's characters complete at `now` are appended. False when the caller
    // hung up or the line failed.
    bool Receive(KeyClock::time_point now, std::vector<NodeKey>& keys);
    void SettleKeys(KeyClock::time_point now, std::vector<NodeKey>& keys);
    std::optional<KeyClock::time_point> KeyDeadline() const { return decoder.Deadline(); }
    void SetRaw(bool on);
    bool Raw() const { return raw; }
    std::string TakeRaw();

private:
    void TakeKeys(const std::vector<DecodedKey>& decoded, std::vector<NodeKey>& keys);
    void Out(std::string_view bytes);  // into the pending output, through telnet where the line has it
    ssize_t ReadSome(char* buffer, std::size_t size);
    ssize_t WriteSome(const char* bytes, std::size_t size);

    int fd;
    int outputFd;
    bool telnetOn;
    bool socket;
    bool closeFds;
    int savedOutputFlags = -1;  // a stream's output flags before it was made non-blocking
    std::string address;
    TelnetLine telnet;
    // libtelnet leaves telnet's end of line to its user once BINARY is agreed, which this node always
    // asks for: the filter turns CR NUL and CR LF into one Enter.
    EnterFilter enter;
    KeyDecoder decoder{kCallerEscTimeout, false};
    ScreenOptimizer optimizer{false};
    DosScreenCodec codec{Charset::Cp437, false};
    bool cursorReported = false;
    std::string pending;
    uint64_t sent = 0;
    bool raw = false;
    std::string rawIn;
};

}  // namespace frundak::console
