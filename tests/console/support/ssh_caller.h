// An SSH caller for end-to-end tests: OpenSSH's `ssh -tt` client under a pseudo-terminal of its own, as
// a person at a terminal runs it. What the node sends shows on a TerminalScreen (code page 437 glyphs
// for a BBS terminal type such as ansi, UTF-8 for xterm); the client answers the cursor-position
// request as an ANSI terminal does. Killing the client is carrier loss for the node.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host_process.h"
#include "terminal_screen.h"

namespace frundak::e2e {

struct SshCallerOptions {
    std::string terminalType = "ansi";  // TERM of the client, sent in its pty request
    bool utf8 = false;                  // its screen shows UTF-8 (set it for xterm)
    std::string user = "caller";
    std::vector<std::string> extra;  // more options for ssh, such as -o KexAlgorithms=...
    bool batch = true;               // BatchMode: no password or keyboard-interactive prompt
    int rows = 25;                   // the client's window
    int columns = 80;
};

class SshCaller {
public:
    SshCaller(int port, SshCallerOptions options = {});
    ~SshCaller();  // kills the client
    SshCaller(const SshCaller&) = delete;
    SshCaller& operator=(const SshCaller&) = delete;

    void Type(std::string_view bytes);
    void HangUp(int signal = SIGKILL);   // the client dies: carrier loss
    void Resize(int rows, int columns);  // the client's window changes (its screen with it)

    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience = kPatience);
    // The client ended (the node closed the channel, or the handshake failed).
    bool WaitClosed(std::chrono::milliseconds patience = kPatience);
    void Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(50));

    const TerminalScreen& Screen() const { return screen; }
    const std::string& Received() const { return received; }
    bool Closed() const { return closed; }

private:
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    bool ReadOnce(std::chrono::milliseconds wait);
    void OnData(std::string_view bytes);

    pid_t pid = -1;
    int master = -1;
    TerminalScreen screen;
    std::string received;
    std::string tail;
    bool closed = false;
};

}  // namespace frundak::e2e
