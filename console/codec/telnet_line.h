// The caller's telnet line, through libtelnet: the node offers ECHO and SGA (the caller's terminal
// sends each key at once and shows only what the node echoes), BINARY both ways, and asks for the
// terminal type and the window size (NAWS). IAC is escaped both ways. Telnet commands are answered here and
// never reach the keys.
//
// The line frames the caller's bytes itself and hands libtelnet whole commands only, in the order they
// came: an option the node has not agreed to can change nothing (a subnegotiation for it is dropped,
// so an unasked COMPRESS2 never starts libtelnet's inflater), and the outcome is the same however the
// bytes are split across reads. The caller's data waiting to be taken is bounded; past the bound it is
// dropped.
//
// Timing marks (RFC 860): the node's DO TIMING-MARK, which the caller's client answers (WILL or WONT) only
// once it has read everything sent before it, so an answer proves that the caller reads. An answer is
// taken as such only while a mark waits for one; otherwise the option is refused as any other.
//
// Sans-I/O: Receive takes the bytes that came from the socket, Send the bytes for the caller; what is to
// go on the socket collects in the output, what the caller sent in the data. Only the node's edge owns
// the socket.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/dos_screen.h"

struct telnet_t;
union telnet_event_t;

namespace frundak::console {

class TelnetLine {
public:
    static constexpr std::size_t kDataHeld = 64 * 1024;         // caller data not yet taken; more is dropped
    static constexpr std::size_t kLongestSubnegotiation = 256;  // a terminal type is at most 40

    TelnetLine();
    ~TelnetLine();
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    void Negotiate();                      // the node's offers, sent once at connect
    void Receive(std::string_view bytes);  // from the socket
    void Send(std::string_view data);      // to the caller, IAC escaped

    std::string TakeOutput();  // bytes for the socket
    std::string TakeData();    // what the caller sent, telnet commands taken out

    void AskTimingMark();  // into the output
    uint64_t TimingMarksAnswered() const { return marksAnswered; }
    // Whether the client's answers tell of every mark to come: it answered, and by refusing the option.
    // A client that agreed to it may take a second mark for an option already on and answer nothing.
    bool TimingMarksReliable() const { return marksAnswered > 0 && !markAgreed; }

    // The terminal type the caller's client reported; settled once it answered or refused.
    const std::string& TerminalType() const { return terminalType; }
    bool TerminalTypeSettled() const { return terminalTypeSettled; }
    // The window size the caller's client last told (NAWS); 0 while it told none (0 is "unknown" in
    // NAWS too).
    int WindowColumns() const { return windowColumns; }
    int WindowRows() const { return windowRows; }

private:
    enum class Scan { Data, Iac, Option, SubOption, Sub, SubIac };

    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void Frame(uint8_t byte);
    void TakeDataByte(uint8_t byte);
    void TakeSubByte(uint8_t byte);
    void Negotiation(uint8_t verb, uint8_t option);
    void EndSubnegotiation();
    void AskForTerminalType();

    telnet_t* telnet = nullptr;
    std::string output;
    std::string data;
    std::string terminalType;
    bool terminalTypeSettled = false;
    bool terminalTypeAsked = false;
    int windowColumns = 0;
    int windowRows = 0;

    Scan scan = Scan::Data;
    uint8_t verb = 0;       // of the negotiation being read
    uint8_t subOption = 0;  // of the subnegotiation being read
    std::string sub;        // its bytes, IAC IAC taken as one
    bool subTooLong = false;
    uint64_t marksAsked = 0;
    uint64_t marksAnswered = 0;
    bool markAgreed = false;    // a client answered WILL TIMING-MARK
    std::bitset<256> remoteOn;  // options the caller's side has on, as libtelnet agreed them
    std::bitset<256> localOn;   // options the node's side has on
};

// Telnet's end of line (RFC 854): CR NUL and CR LF are one Enter, also when the pair is split across
// reads; a lone LF and NUL are dropped. Only for keys: a file transfer takes the data as it is.
//
// libtelnet passes both pairs on as they came (it translates no end of line at all, and the versions
// that can do so leave it off once BINARY is agreed, which the node always asks for), so without this
// filter every Enter would arrive as a CR and a second key. Dropping every LF and NUL is enough: after
// a CR they are the pair's second half, and alone they are no key either.
class EnterFilter {
public:
    static void Feed(std::string_view in, std::string& out);
};

// True for terminal types (compared without letter case) that show UTF-8 rather than code page 437:
// xterm and its kin, the Linux console, screen and tmux.
bool IsUtf8TerminalType(std::string_view terminalType);
// What a caller is sent: the charset set for them, else UTF-8 for such a terminal type and code page 437
// for any other, as BBS terminals expect (and for none at all).
Charset CharsetOfTerminal(std::optional<Charset> set, std::string_view terminalType);

}  // namespace frundak::console
