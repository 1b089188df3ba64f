// The board under test as a real process (board_driver starting scripted_node for each call), and
// callers on real sockets to 127.0.0.1. Every wait has a deadline; nothing sleeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "waits.h"

namespace frundak::board_test {

using namespace std::chrono_literals;
using e2e::kPatience;

struct BoardSetup {
    std::string data;
    int nodes = 2;
    std::string nodeProgram;  // empty: scripted_node
    std::chrono::milliseconds stopPatience = 3s;
    std::chrono::milliseconds waitingGrace = 250ms;  // a caller past the last node waits in line so long
    std::string runFolder;                           // where the board looks for node sockets; empty: nowhere
    std::vector<std::string> passThrough;
};

class BoardProcess {
public:
    explicit BoardProcess(const BoardSetup& setup);
    ~BoardProcess();  // SIGTERM, then SIGKILL if it will not end
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    pid_t Pid() const { return pid; }
    int Port();  // 0 when the board printed none (it refused to start)
    // Reads the board's output until a line holds the text.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds patience = kPatience);
    const std::string& Output() const { return output; }
    void ReadAvailable();  // what the board has written so far, without waiting
    // The wait status once the board has ended within the patience, reading its output meanwhile.
    std::optional<int> WaitExit(std::chrono::milliseconds patience = kPatience);
    void Signal(int signal) const;

private:
    bool ReadUntil(std::chrono::steady_clock::time_point deadline);  // false: nothing more comes
    pid_t pid = -1;
    int out = -1;
    int pidFd = -1;
    bool outEnded = false;
    std::string output;
    std::optional<int> status;
};

// A caller: a plain TCP connection that reads what the node (or the board) says.
class LineCaller {
public:
    explicit LineCaller(int port);
    ~LineCaller();
    LineCaller(const LineCaller&) = delete;
    LineCaller& operator=(const LineCaller&) = delete;

    bool Connected() const { return fd >= 0; }
    void Send(std::string_view line);  // with CR LF
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitClosed(std::chrono::milliseconds patience = kPatience);  // the far end has closed
    void HangUp();
    const std::string& Received() const { return received; }

private:
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    bool ReadOnce(int waitMs);
    int fd = -1;
    bool closed = false;
    std::string received;
};

// What the board holds: its open descriptors, its child processes, its resident memory (kB).
struct ProcessFigures {
    int descriptors = 0;
    int children = 0;
    long rssKb = 0;
};
ProcessFigures MeasureProcess(pid_t pid);

}  // namespace frundak::board_test
