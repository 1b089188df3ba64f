// The caller's telnet line, through libtelnet: the node offers ECHO and SGA (the caller's terminal
// sends each key at once and shows only what the node echoes), BINARY both ways, and asks for the
// terminal type. IAC is escaped both ways. Telnet commands are answered here and never reach the keys.
//
// Sans-I/O: Receive takes the bytes that came from the socket, Send the bytes for the caller; what is to
// go on the socket collects in the output, what the caller sent in the data. Only the node's edge owns
// the socket.
#pragma once

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace frundak::console {

class TelnetLine {
public:
    TelnetLine();
    ~TelnetLine();
    TelnetLine(const TelnetLine&) = delete;
    TelnetLine& operator=(const TelnetLine&) = delete;

    void Negotiate();                      // the node's offers, sent once at connect
    void Receive(std::string_view bytes);  // from the socket
    void Send(std::string_view data);      // to the caller, IAC escaped

    std::string TakeOutput();  // bytes for the socket
    bool HasOutput() const { return !output.empty(); }
    std::string TakeData();  // what the caller sent, telnet commands taken out
    bool HasData() const { return !data.empty(); }

    // The terminal type the caller's client reported; settled once it answered or refused.
    const std::string& TerminalType() const { return terminalType; }
    bool TerminalTypeSettled() const { return terminalTypeSettled; }
    int ProtocolErrors() const { return protocolErrors; }

private:
    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void NoticeTypeRefusal(std::string_view bytes);

    enum class Scan { Data, Iac, Wont, Sub, SubIac };
    Scan refusalScan = Scan::Data;

    telnet_t* telnet = nullptr;
    std::string output;
    std::string data;
    std::string terminalType;
    bool terminalTypeSettled = false;
    int protocolErrors = 0;
};

// Telnet's end of line (RFC 854): CR NUL and CR LF are one Enter, also when the pair is split across
// reads; a lone LF and NUL are dropped. Only for keys: a file transfer takes the data as it is.
class EnterFilter {
public:
    void Feed(std::string_view in, std::string& out);

private:
    bool afterCr = false;
};

// True for terminal types (compared without letter case) that show UTF-8 rather than code page 437:
// xterm and its kin, the Linux console, screen and tmux.
bool IsUtf8TerminalType(std::string_view terminalType);

}  // namespace frundak::console
