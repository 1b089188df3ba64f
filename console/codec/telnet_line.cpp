#include "codec/telnet_line.h"

#include <libtelnet.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace frundak::console {
namespace {

// What the node agrees to when the caller's client asks (RFC 1143 rules are libtelnet's).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// Terminal types that take UTF-8; a type also matches with a suffix after "-" ("xterm-256color").
constexpr std::string_view kUtf8TerminalTypes[] = {
    "xterm",   "rxvt",  "rxvt-unicode", "urxvt", "screen",  "tmux",   "linux", "alacritty", "kitty", "foot",
    "konsole", "gnome", "vte",          "st",    "wezterm", "iterm2", "putty", "mintty",    "eterm",
};

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lower;
}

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
}

void TelnetLine::Receive(std::string_view bytes) {
    NoticeTypeRefusal(bytes);
    if (!bytes.empty()) telnet_recv(telnet, bytes.data(), bytes.size());
}

// libtelnet answers a refusal of an option it asked for without an event, so the node would wait for a
// terminal type that never comes: the commands are followed here for WONT TTYPE.
void TelnetLine::NoticeTypeRefusal(std::string_view bytes) {
    for (unsigned char byte : bytes) {
        switch (refusalScan) {
            case Scan::Data:
                if (byte == TELNET_IAC) refusalScan = Scan::Iac;
                break;
            case Scan::Iac:
                refusalScan = byte == TELNET_WONT ? Scan::Wont : byte == TELNET_SB ? Scan::Sub : Scan::Data;
                break;
            case Scan::Wont:
                if (byte == TELNET_TELOPT_TTYPE) terminalTypeSettled = true;
                refusalScan = Scan::Data;
                break;
            case Scan::Sub:
                if (byte == TELNET_IAC) refusalScan = Scan::SubIac;
                break;
            case Scan::SubIac:
                refusalScan = byte == TELNET_SE ? Scan::Data : Scan::Sub;
                break;
        }
    }
}

void TelnetLine::Send(std::string_view bytes) {
    if (!bytes.empty()) telnet_send(telnet, bytes.data(), bytes.size());
}

std::string TelnetLine::TakeOutput() { return std::exchange(output, {}); }

std::string TelnetLine::TakeData() { return std::exchange(data, {}); }

void TelnetLine::OnEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
    auto& line = *static_cast<TelnetLine*>(self);
    switch (event->type) {
        case TELNET_EV_DATA:
            line.data.append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_SEND:
            line.output.append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_WILL:
            if (event->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet);
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_IS && !line.terminalTypeSettled) {
                line.terminalType = event->ttype.name != nullptr ? event->ttype.name : "";
                line.terminalTypeSettled = true;
            }
            break;
        case TELNET_EV_ERROR:
            ++line.protocolErrors;  // a caller's garbage is dropped, never fatal
            break;
        default:
            break;
    }
}

void EnterFilter::Feed(std::string_view in, std::string& out) {
    for (char byte : in) {
        const bool pairEnd = afterCr && (byte == '\n' || byte == '\0');
        afterCr = byte == '\r';
        if (pairEnd || byte == '\n' || byte == '\0') continue;
        out += byte;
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

}  // namespace frundak::console
