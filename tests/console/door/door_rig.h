// The door end to end: frundak-host door as a real process started the way a board starts it (a drop
// file in a node folder, the caller's descriptor inherited, or standard input and output on a pipe or
// a pseudo-terminal), the caller at the test's end of that line, and the sysop over the link socket.
// Every wait has a deadline; nothing sleeps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/dos_screen.h"
#include "host_process.h"
#include "link/frames.h"
#include "terminal_screen.h"

namespace frundak::e2e {

// The folders of one door run: the node's own (config, data), the board's node folder holding the drop
// file, and a folder to play Synchronet's ctrl folder.
struct DoorFolders {
    DoorFolders();

    void WriteDrop(const std::string& name, const std::string& text) const;
    bool Exists(const std::string& path) const;
    // door, the node folder, --config, --data, --plugin, and the extra arguments.
    std::vector<std::string> Args(std::vector<std::string> extra = {}) const;

    NodeFolders node;
    TempFolder scratch;
    std::string root;
    std::string nodeFolder;
    std::string ctrl;
    std::string run;  // <data>/run
};

// Both ends of a TCP connection on 127.0.0.1: the caller's, and the one the board hands the door.
struct TcpPair {
    int caller = -1;
    int board = -1;
};
TcpPair ConnectedPair();

// A listener on 127.0.0.1 at a free port, for a door that connects to the board.
struct Listener {
    Listener();
    ~Listener();
    int Accept(std::chrono::milliseconds patience = kPatience);  // -1 when nobody came in time
    int fd = -1;
    int port = 0;
};

struct DoorStart {
    std::vector<std::string> args;  // after the program's name
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<int> inherit;  // descriptors the door keeps, at their numbers
    int input = -1;            // standard input and output; -1: /dev/null
    int output = -1;
    bool controllingTerminal = false;  // the input, a pty's slave, becomes the door's terminal
    bool errorsToOutput = false;       // standard error is the output too, as a board's pty is
    bool underBoard = false;           // started by a board process of its own, which EndBoard() ends
    // With underBoard: the board starts the door as system() does, through `/bin/sh -c`, and the shell
    // waits for the door (it does not exec it), so the shell stays the door's parent.
    bool throughShell = false;
    std::string workFolder{};  // the door's current folder (the board's); empty: the test's
};

class DoorProcess {
public:
    explicit DoorProcess(const DoorStart& start);
    ~DoorProcess();  // SIGKILL when it still runs
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    std::optional<int> WaitExit(std::chrono::milliseconds patience = kPatience);
    void Signal(int signal) const;
    std::string Errors() const;  // its standard error so far
    void EndBoard();             // the board process that started the door exits (underBoard)
    void KillBoard();            // the board process is killed (SIGKILL), a shell between stays

private:
    void Exec(const DoorStart& start, const std::string& program, std::vector<char*>& argv) const;
    pid_t pid = -1;  // the door, or the shell that runs it
    bool shell = false;
    pid_t boardPid = -1;
    int boardHold = -1;  // the board process lives while this end is open
    e2e::TempFolder errorFolder{"frundak-door-err"};
    std::string errorFile = (errorFolder.Path() / "stderr").string();
    std::optional<int> code;
};

// The terminal at the caller's end: which charset its screen shows, and whether it answers a
// cursor-position request (ESC [ 6 n) with where its cursor is, as terminals do.
struct PlainTerminal {
    bool utf8 = false;  // else code page 437
    bool answersCursor = true;
};

// The caller of a stream the board has decoded: bytes as they are, both ways, on the terminal's screen.
// Owns the descriptor (a socket or a pty's master).
class PlainCaller {
public:
    explicit PlainCaller(int fd, PlainTerminal terminal = {});
    PlainCaller(int input, int output);  // what the caller reads, where the caller's keys go
    ~PlainCaller();
    PlainCaller(const PlainCaller&) = delete;
    PlainCaller& operator=(const PlainCaller&) = delete;

    void Type(std::string_view bytes);
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience = kPatience);
    // Reads what comes until done() holds or the patience is up.
    bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
        return ReadFor(patience, done);
    }
    // Reads what comes for a while: the door's end of the line is quiet (it has gone).
    void Drain(std::chrono::milliseconds quiet = 100ms);
    void Close();  // the caller's end goes: end of file for the door
    // Only where the caller's keys go (a pipe of their own): the door's input ends, its output is read on.
    void CloseKeys();
    int Fd() const { return fd; }
    const TerminalScreen& Screen() const { return screen; }
    const std::string& Received() const { return received; }

private:
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    void Show(std::string_view bytes);  // on the screen, answering the cursor requests in it
    int fd;
    int keysFd;
    PlainTerminal terminal;
    TerminalScreen screen;
    std::string received;
    std::size_t requestMatched = 0;  // bytes of a cursor request seen so far, across reads
};

// A sysop console on the node's link socket, attached: the node's screen output and its states.
class LinkConsole {
public:
    explicit LinkConsole(const std::string& runFolder, int node,
                         std::chrono::milliseconds patience = kPatience);
    ~LinkConsole();
    LinkConsole(const LinkConsole&) = delete;
    LinkConsole& operator=(const LinkConsole&) = delete;

    bool Connected() const { return fd >= 0; }
    void Key(uint16_t code);
    // Until the text is on the sysop's screen (UTF-8), as a console shows the node's output.
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitForState(console::link::NodeState state, std::chrono::milliseconds patience = kPatience);
    const TerminalScreen& Screen() const { return screen; }
    const std::string& Reason() const { return reason; }  // of the last page
    // Until the node's hello names the caller's address as this.
    bool WaitForAddress(std::string_view text, std::chrono::milliseconds patience = kPatience);
    const std::string& Address() const { return address; }  // as the last hello named it

private:
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    int fd = -1;
    console::link::FrameDecoder decoder;
    console::DosScreenCodec codec{console::Charset::Utf8};
    TerminalScreen screen;
    std::vector<console::link::NodeState> states;
    std::string reason;
    std::string address;
};

}  // namespace frundak::e2e
