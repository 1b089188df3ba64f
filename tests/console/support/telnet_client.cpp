#include "telnet_client.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "loopback.h"

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
// A client that keeps its terminal type to itself.
const telnet_telopt_t kClientOptionsWithoutType[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr std::string_view kCursorRequest = "\x1b[6n";

}  // namespace

CallerTerminal::CallerTerminal(int port, CallerOptions callerOptions)
    : options(std::move(callerOptions)), screen(!options.utf8) {
    fd = ConnectToLoopback(port);
    if (fd < 0) return;
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    telnet = telnet_init(options.terminalType.empty() ? kClientOptionsWithoutType : kClientOptions,
                         &CallerTerminal::OnEvent, 0, this);
}

CallerTerminal::~CallerTerminal() {
    if (telnet != nullptr) telnet_free(telnet);
    if (fd >= 0) close(fd);
}

void CallerTerminal::OnEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
    auto& caller = *static_cast<CallerTerminal*>(self);
    switch (event->type) {
        case TELNET_EV_DATA:
            caller.OnData(std::string_view(event->data.buffer, event->data.size));
            break;
        case TELNET_EV_SEND:
            if (caller.fd >= 0) send(caller.fd, event->data.buffer, event->data.size, MSG_NOSIGNAL);
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_SEND)
                telnet_ttype_is(telnet, caller.options.terminalType.c_str());
            break;
        default:
            break;
    }
}

// A terminal answers where its cursor is; a plain one ignores the request.
void CallerTerminal::OnData(std::string_view bytes) {
    received.append(bytes);
    screen.Feed(bytes);
    tail += bytes;
    std::size_t at;
    while ((at = tail.find(kCursorRequest)) != std::string::npos) {
        tail.erase(0, at + kCursorRequest.size());
        ++cursorRequests;
        if (options.ansi) {
            const Cell cursor = screen.Cursor();
            Type("\x1b[" + std::to_string(cursor.row) + ";" + std::to_string(cursor.column) + "R");
        }
    }
    if (tail.size() > kCursorRequest.size()) tail.erase(0, tail.size() - kCursorRequest.size());
}

void CallerTerminal::Type(std::string_view bytes) {
    if (telnet != nullptr && fd >= 0) telnet_send(telnet, bytes.data(), bytes.size());
}

void CallerTerminal::SendRaw(std::string_view bytes) {
    if (fd >= 0) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void CallerTerminal::HangUp() {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool CallerTerminal::ReadOnce(std::chrono::milliseconds wait) {
    if (fd < 0) return false;
    std::string got;
    const Arrival arrival = ReadArrival(fd, wait, got);
    if (arrival == Arrival::Ended) {
        closedByNode = true;
        close(fd);
        fd = -1;
        return false;
    }
    if (!got.empty()) telnet_recv(telnet, got.data(), got.size());
    return arrival == Arrival::Bytes;
}

bool CallerTerminal::ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done) {
    return e2e::ReadUntil(patience, done, [this](std::chrono::milliseconds wait) {
        ReadOnce(wait);
        return fd >= 0;
    });
}

bool CallerTerminal::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Contains(text); });
}

bool CallerTerminal::WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Row(row).find(text) != std::string::npos; });
}

bool CallerTerminal::WaitForData(std::string_view bytes, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return received.find(bytes) != std::string::npos; });
}

bool CallerTerminal::WaitForDataAfter(std::size_t offset, std::string_view bytes,
                                      std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return received.find(bytes, offset) != std::string::npos; });
}

bool CallerTerminal::WaitClosed(std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return closedByNode; });
}

void CallerTerminal::Drain(std::chrono::milliseconds quiet) {
    while (ReadOnce(quiet)) {
    }
}

}  // namespace frundak::e2e
