// The caller for end-to-end tests: a telnet client on 127.0.0.1 built on libtelnet. It agrees to the
// node's options, reports its terminal type, answers the cursor-position request when it plays an ANSI
// terminal, and shows what it receives on a TerminalScreen (code page 437 glyphs unless it is a UTF-8
// terminal such as xterm).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "host_process.h"
#include "terminal_screen.h"

struct telnet_t;
union telnet_event_t;

namespace frundak::e2e {

struct CallerOptions {
    std::string terminalType = "ANSI";  // what TTYPE reports; "" refuses TTYPE
    bool ansi = true;                   // answers ESC [ 6 n
    bool utf8 = false;                  // its screen shows UTF-8 (set it for an xterm terminal type)
};

class CallerTerminal {
public:
    explicit CallerTerminal(int port, CallerOptions options = {});
    ~CallerTerminal();
    CallerTerminal(const CallerTerminal&) = delete;
    CallerTerminal& operator=(const CallerTerminal&) = delete;

    bool Connected() const { return fd >= 0 || closedByNode; }
    void Type(std::string_view bytes);     // sent as data (IAC escaped)
    void SendRaw(std::string_view bytes);  // sent as it is, telnet commands and all
    void HangUp();                         // drops the line: carrier loss for the node

    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitForData(std::string_view bytes, std::chrono::milliseconds patience = kPatience);
    // Waits for the bytes to arrive at or after the offset in Received(): new output only.
    bool WaitForDataAfter(std::size_t offset, std::string_view bytes,
                          std::chrono::milliseconds patience = kPatience);
    bool WaitClosed(std::chrono::milliseconds patience = kPatience);  // the node hung up
    void Drain(std::chrono::milliseconds quiet = 50ms);

    const TerminalScreen& Screen() const { return screen; }
    const std::string& Received() const { return received; }  // every data byte, telnet taken out
    bool CursorRequested() const { return cursorRequests > 0; }
    bool Closed() const { return closedByNode; }
    int Descriptor() const { return fd; }  // to poll many callers at once; -1 once closed

private:
    static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    bool ReadOnce(std::chrono::milliseconds wait);
    void OnData(std::string_view bytes);

    CallerOptions options;
    int fd = -1;
    telnet_t* telnet = nullptr;
    TerminalScreen screen;
    std::string received;
    std::string tail;  // the end of the last data, where a request may have been cut
    int cursorRequests = 0;
    bool closedByNode = false;
};

}  // namespace frundak::e2e
