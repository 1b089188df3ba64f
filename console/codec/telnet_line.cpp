#include "codec/telnet_line.h"

#include <libtelnet.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "codec/text.h"

namespace frundak::console {
namespace {

// What the node agrees to when the caller's client asks (RFC 1143 rules are libtelnet's).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},   {-1, 0, 0},
};

// Terminal types that take UTF-8; a type also matches with a suffix after "-" ("xterm-256color").
constexpr std::string_view kUtf8TerminalTypes[] = {
    "xterm",   "rxvt",  "rxvt-unicode", "urxvt", "screen",  "tmux",   "linux", "alacritty", "kitty", "foot",
    "konsole", "gnome", "vte",          "st",    "wezterm", "iterm2", "putty", "mintty",    "eterm",
};

}  // namespace

TelnetLine::TelnetLine() : telnet(telnet_init(kOptions, &TelnetLine::OnEvent, 0, this)) {}

TelnetLine::~TelnetLine() {
    if (telnet != nullptr) telnet_free(telnet);
}

void TelnetLine::Negotiate() {
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_NAWS);
}

void TelnetLine::Receive(std::string_view bytes) {
    for (unsigned char byte : bytes) Frame(byte);
}

void TelnetLine::Send(std::string_view bytes) {
    if (!bytes.empty()) telnet_send(telnet, bytes.data(), bytes.size());
}

std::string TelnetLine::TakeOutput() { return std::exchange(output, {}); }

std::string TelnetLine::TakeData() { return std::exchange(data, {}); }

// Past libtelnet, which would take the client's answer for the option turned on or off.
void TelnetLine::AskTimingMark() {
    output +=
        {static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_DO), static_cast<char>(TELNET_TELOPT_TM)};
    ++marksAsked;
}

// The telnet grammar, so that libtelnet only ever sees whole commands, one at a time and in order.
void TelnetLine::Frame(uint8_t byte) {
    switch (scan) {
        case Scan::Data:
            if (byte == TELNET_IAC) {
                scan = Scan::Iac;
            } else {
                TakeDataByte(byte);
            }
            return;
        case Scan::Iac:
            scan = Scan::Data;
            if (byte == TELNET_IAC) {
                TakeDataByte(byte);
            } else if (byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO ||
                       byte == TELNET_DONT) {
                verb = byte;
                scan = Scan::Option;
            } else if (byte == TELNET_SB) {
                scan = Scan::SubOption;
            }
            return;  // other commands (NOP, GA, AYT ...) ask nothing of the node
        case Scan::Option:
            scan = Scan::Data;
            Negotiation(verb, byte);
            return;
        case Scan::SubOption:
            subOption = byte;
            sub.clear();
            subTooLong = false;
            scan = Scan::Sub;
            return;
        case Scan::Sub:
            if (byte == TELNET_IAC) {
                scan = Scan::SubIac;
            } else {
                TakeSubByte(byte);
            }
            return;
        case Scan::SubIac:
            if (byte == TELNET_SE) {
                scan = Scan::Data;
                EndSubnegotiation();
            } else if (byte == TELNET_IAC) {
                scan = Scan::Sub;
                TakeSubByte(byte);
            } else {
                // IAC and a command inside a subnegotiation broke it off: it is dropped, the command counts.
                scan = Scan::Iac;
                Frame(byte);
            }
            return;
    }
}

void TelnetLine::TakeDataByte(uint8_t byte) {
    if (data.size() < kDataHeld) data += static_cast<char>(byte);
}

void TelnetLine::TakeSubByte(uint8_t byte) {
    if (sub.size() < kLongestSubnegotiation) {
        sub += static_cast<char>(byte);
    } else {
        subTooLong = true;
    }
}

void TelnetLine::Negotiation(uint8_t verbByte, uint8_t option) {
    if (option == TELNET_TELOPT_TM && (verbByte == TELNET_WILL || verbByte == TELNET_WONT) &&
        marksAnswered < marksAsked) {
        ++marksAnswered;
        if (verbByte == TELNET_WILL) markAgreed = true;
        return;
    }
    const char command[] = {static_cast<char>(TELNET_IAC), static_cast<char>(verbByte),
                            static_cast<char>(option)};
    telnet_recv(telnet, command, sizeof command);
    // libtelnet takes a refusal of an option it asked for without an event: the node would wait for a
    // terminal type that never comes.
    if (verbByte == TELNET_WONT && option == TELNET_TELOPT_TTYPE) terminalTypeSettled = true;
}

void TelnetLine::EndSubnegotiation() {
    if (subTooLong || !(remoteOn[subOption] || localOn[subOption])) return;
    std::string whole{static_cast<char>(TELNET_IAC), static_cast<char>(TELNET_SB),
                      static_cast<char>(subOption)};
    for (char byte : sub) {
        whole += byte;
        if (byte == static_cast<char>(TELNET_IAC)) whole += byte;
    }
    whole += static_cast<char>(TELNET_IAC);
    whole += static_cast<char>(TELNET_SE);
    telnet_recv(telnet, whole.data(), whole.size());
}

// Asked once: a client that turns the option off and on again gets no second question, so the node's
// answers never outgrow what the caller sends.
void TelnetLine::AskForTerminalType() {
    if (terminalTypeAsked || terminalTypeSettled) return;
    terminalTypeAsked = true;
    telnet_ttype_send(telnet);
}

void TelnetLine::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
    auto& line = *static_cast<TelnetLine*>(self);
    switch (event->type) {
        case TELNET_EV_SEND:
            line.output.append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_WILL:
            line.remoteOn.set(event->neg.telopt);
            if (event->neg.telopt == TELNET_TELOPT_TTYPE) line.AskForTerminalType();
            break;
        case TELNET_EV_WONT:
            line.remoteOn.reset(event->neg.telopt);
            break;
        case TELNET_EV_DO:
            line.localOn.set(event->neg.telopt);
            break;
        case TELNET_EV_DONT:
            line.localOn.reset(event->neg.telopt);
            break;
        case TELNET_EV_SUBNEGOTIATION:
            // NAWS (RFC 1073): width and height, two bytes each, high byte first.
            if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
                const auto* size = reinterpret_cast<const unsigned char*>(event->sub.buffer);
                line.windowColumns = size[0] << 8 | size[1];
                line.windowRows = size[2] << 8 | size[3];
            }
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_IS && !line.terminalTypeSettled) {
                line.terminalType = event->ttype.name != nullptr ? event->ttype.name : "";
                line.terminalTypeSettled = true;
            }
            break;
        default:
            break;  // errors included: a caller's garbage is dropped, never fatal
    }
}

void EnterFilter::Feed(std::string_view in, std::string& out) {
    for (char byte : in) {
        if (byte != '\n' && byte != '\0') out += byte;
    }
}

bool IsUtf8TerminalType(std::string_view terminalType) {
    const std::string lower = Lower(terminalType);
    for (std::string_view name : kUtf8TerminalTypes) {
        if (lower == name) return true;
        if (lower.size() > name.size() && lower.compare(0, name.size(), name) == 0 &&
            lower[name.size()] == '-') {
            return true;
        }
    }
    return false;
}

Charset CharsetOfTerminal(std::optional<Charset> set, std::string_view terminalType) {
    return set.value_or(IsUtf8TerminalType(terminalType) ? Charset::Utf8 : Charset::Cp437);
}

}  // namespace frundak::console
