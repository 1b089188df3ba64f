/*
 * Starts the door program as a real child process and plays the people around it: the board that
 * launches it, the caller on its line and a console on its node's link socket. The folders supply
 * paths and arguments, a loopback pair or other descriptors become the door's input and output,
 * and the process class forks, redirects and executes. What the door sends is drawn on a screen
 * model that the waiting calls search. Bytes are taken in only while one of those calls reads, so
 * a cursor request from the door goes unanswered until the test waits for something.
 */
#include "door_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "child_process.h"
#include "link/link_server.h"
#include "loopback.h"

namespace frundak::e2e {
namespace {

namespace fs = std::filesystem;
namespace link = console::link;

}  // namespace

// The run folder lies under the node's data folder, not under root; it is what a test hands to
// LinkConsole to find the socket.
DoorFolders::DoorFolders() : scratch("frundak-door"), root(scratch.String()) {
    nodeFolder = root + "/node3";
    ctrl = root + "/ctrl";
    run = node.data + "/run";
    fs::create_directories(nodeFolder);
    fs::create_directories(ctrl);
}

// The temporary stream closes at the end of the statement, so the file is complete before a door
// can be started on it.
void DoorFolders::WriteDrop(const std::string& name, const std::string& text) const {
    std::ofstream(nodeFolder + "/" + name, std::ios::binary) << text;
}

bool DoorFolders::Exists(const std::string& path) const { return fs::exists(path); }

std::vector<std::string> DoorFolders::Args(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"door",   nodeFolder, "--config", node.config,
                                     "--data", node.data,  "--plugin", PluginFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

Listener::Listener() {
    const LoopbackSocket socket = ListenOnLoopback(4);
    fd = socket.fd;
    port = socket.port;
}

Listener::~Listener() { close(fd); }

// Gives -1 when nobody connects in time or poll fails. The accepted socket is close-on-exec, so a
// door gets it only through its input, output or inherit settings.
int Listener::Accept(std::chrono::milliseconds patience) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(patience.count())) <= 0) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// One thread can do both ends because the kernel completes the connect from the listen backlog
// before Accept runs. The listener closes on return; the established pair outlives it.
TcpPair ConnectedPair() {
    Listener listener;
    TcpPair pair;
    pair.caller = ConnectToLoopback(listener.port);
    if (pair.caller < 0) throw std::runtime_error("no connection on 127.0.0.1");
    pair.board = listener.Accept();
    return pair;
}

DoorProcess::DoorProcess(const DoorStart& start) {
    const std::string program = HostProgram();
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), start.args.begin(), start.args.end());
    if (start.underBoard && start.throughShell) {
        // With -c, the word after the script becomes $0, here the program, and the rest become $@.
        // The trailing exit keeps the door from being the script's last command, which some shells
        // would exec in their own place; the shell stays as the door's parent and passes on its
        // exit code.
        argvText.insert(argvText.begin(), {"/bin/sh", "-c", "\"$0\" \"$@\"; exit $?"});
        shell = true;
    }
    // These pointers reach into argvText's strings, so argvText must not change from here on.
    // execv needs the closing null.
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!start.underBoard) {
        pid = fork();
        if (pid == 0) Exec(start, program, argv);
        return;
    }
    // The board process starts the door and lives until the test closes its end of a pipe; the door,
    // orphaned then, comes to this process (a subreaper), so that its exit can still be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // hold keeps the board alive for as long as its write end is open here; told carries the
    // door's pid back, since the door is a grandchild whose pid fork does not give to this
    // process.
    int hold[2];
    int told[2];
    if (pipe2(hold, O_CLOEXEC) != 0 || pipe2(told, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    boardPid = fork();
    if (boardPid == 0) {
        // The board must drop its own copy of the write end, or its read below would never see the
        // end of the pipe.
        close(hold[1]);
        close(told[0]);
        const pid_t door = fork();
        if (door == 0) Exec(start, program, argv);
        (void)!write(told[1], &door, sizeof door);
        char byte = 0;
        // No byte is ever sent: read returns 0 once the test closes its end. A signal only
        // interrupts the wait, so EINTR goes round again.
        while (read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(hold[0]);
    close(told[1]);
    boardHold = hold[1];
    // If the board died before reporting, pid becomes -1, which Signal and the destructor take as
    // no process to touch.
    if (read(told[0], &pid, sizeof pid) != sizeof pid) pid = -1;
    close(told[0]);
}

// Runs in the forked child and never returns: it becomes the program or leaves with 126 for a bad
// work folder, 127 for a failed execv.
void DoorProcess::Exec(const DoorStart& start, const std::string& program, std::vector<char*>& argv) const {
    // Must come before TIOCSCTTY below, as only a session leader can take a controlling terminal.
    // It also makes the child a group leader, which the destructor's group kill relies on.
    setsid();  // its own session: the test's signals and terminal are not its
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(start.input >= 0 ? start.input : null, 0);
    dup2(start.output >= 0 ? start.output : null, 1);
    dup2(start.errorsToOutput && start.output >= 0 ? start.output : err, 2);
    // As a board that runs its door on a pty: the pty's hang-up sends the door SIGHUP.
    if (start.controllingTerminal) ioctl(0, TIOCSCTTY, 0);
    // Clearing the descriptor flags removes close-on-exec, so these numbers stay open in the door.
    for (int fd : start.inherit) fcntl(fd, F_SETFD, 0);
    // Unset first, then set: the variables of whoever runs the tests cannot leak in, while a test
    // can still supply its own values.
    for (const char* name : {"SBBSNODE", "SBBSCTRL", "BBSDEV_DRP"}) unsetenv(name);
    for (const auto& [name, value] : start.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!start.workFolder.empty() && chdir(start.workFolder.c_str()) != 0) _exit(126);
    execv(shell ? "/bin/sh" : program.c_str(), argv.data());
    _exit(127);
}

void DoorProcess::KillBoard() {
    if (boardPid > 0) kill(boardPid, SIGKILL);
    EndBoard();
}

// Closing the pipe ends the board's read and lets it exit, so waitpid returns. The -1 makes a
// second call do nothing.
void DoorProcess::EndBoard() {
    if (boardHold < 0) return;
    close(boardHold);
    boardHold = -1;
    waitpid(boardPid, nullptr, 0);
    boardPid = -1;
}

// The order matters under a board: the door is the board's child, so it can be waited for here
// only after EndBoard has orphaned it to this process. The last EndBoard covers a door whose exit
// code is already known.
DoorProcess::~DoorProcess() {
    if (pid > 0 && !code) {
        kill(shell ? -pid : pid, SIGKILL);  // a shell's door with it: the shell leads their group
        EndBoard();
        waitpid(pid, nullptr, 0);
    }
    EndBoard();
}

// The code is kept because a process can be reaped only once; later calls return the stored value,
// and Signal then leaves a pid alone that the system may have reused.
std::optional<int> DoorProcess::WaitExit(std::chrono::milliseconds patience) {
    if (!code) {
        if (const std::optional<int> status = ReapWithin(pid, patience)) code = ExitCode(*status);
    }
    return code;
}

void DoorProcess::Signal(int signal) const {
    if (pid > 0 && !code) kill(pid, signal);
}

std::string DoorProcess::Errors() const { return e2e::ReadFile(errorFile); }

PlainCaller::PlainCaller(int fdValue, PlainTerminal terminalValue)
    : fd(fdValue), keysFd(fdValue), terminal(terminalValue), screen(!terminalValue.utf8) {}

PlainCaller::PlainCaller(int input, int output) : fd(input), keysFd(output), screen(true) {}

// Draws the bytes and answers each cursor request at the point where it stands. For "ab", the
// request, then "cd", the first six bytes are fed, the position is reported, and only then is "cd"
// drawn. requestMatched outlives the call, so a request split over two reads is still recognised.
void PlainCaller::Show(std::string_view bytes) {
    static constexpr std::string_view kRequest = "\x1b[6n";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A mismatching escape counts as the first byte of a new request, so a doubled escape does
        // not hide the one that follows.
        requestMatched = bytes[i] == kRequest[requestMatched] ? requestMatched + 1
                         : bytes[i] == '\x1b'                 ? 1
                                                              : 0;
        if (requestMatched < kRequest.size()) continue;
        requestMatched = 0;
        screen.Feed(bytes.substr(shown, i + 1 - shown));
        shown = i + 1;
        if (!terminal.answersCursor || keysFd < 0) continue;
        const Cell at = screen.Cursor();
        const std::string answer = "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "R";
        if (write(keysFd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
            throw std::runtime_error("the caller's line takes nothing");
    }
    screen.Feed(bytes.substr(shown));
}

PlainCaller::~PlainCaller() { Close(); }

// On a socket both numbers are the same, and it must be closed once only: a second close could hit
// a descriptor opened since.
void PlainCaller::Close() {
    if (keysFd >= 0 && keysFd != fd) close(keysFd);
    if (fd >= 0) close(fd);
    fd = keysFd = -1;
}

// With separate descriptors the door's input ends while its output can still be read; with a
// shared one only typing and cursor answers stop.
void PlainCaller::CloseKeys() {
    if (keysFd >= 0 && keysFd != fd) close(keysFd);
    keysFd = -1;
}

void PlainCaller::Type(std::string_view bytes) {
    if (write(keysFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the caller's line takes nothing");
}

bool PlainCaller::ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done) {
    return e2e::ReadUntil(patience, done, [this](std::chrono::milliseconds wait) {
        if (fd < 0) return false;
        std::string got;
        // Bytes that came with the end of the line are still shown and recorded before the end is
        // reported.
        const bool open = ReadArrival(fd, wait, got) != Arrival::Ended;
        Show(got);
        received += got;
        return open;
    });
}

bool PlainCaller::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Contains(text); });
}

bool PlainCaller::WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Row(row).find(text) != std::string::npos; });
}

// Reads until a whole pass brings nothing new. The +1 forces the first pass: with 100 bytes held
// and 20 arriving, the sizes compare as 101 to 100, 100 to 120, then 120 to 120, which stops it.
void PlainCaller::Drain(std::chrono::milliseconds quiet) {
    std::size_t before = received.size() + 1;
    while (before != received.size()) {
        before = received.size();
        ReadFor(quiet, [] { return false; });
    }
}

LinkConsole::LinkConsole(const std::string& runFolder, int node, std::chrono::milliseconds patience) {
    const std::string path = link::SocketPath(runFolder, node);
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // The copy leaves the last byte of the zeroed array alone, so the path is always terminated.
    path.copy(socketAddress.sun_path, sizeof socketAddress.sun_path - 1);
    // The node makes its socket as it starts.
    const bool connected = Eventually(
        [&] {
            // Each attempt takes a new socket, because one whose connect failed cannot portably be
            // used again.
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) == 0)
                return true;
            close(fd);
            fd = -1;
            return false;
        },
        patience);
    // fd is -1 here, so ReadFor reports the line as ended.
    if (!connected) return;
    const std::string attach = link::EncodeFrame(link::Attach{});
    if (write(fd, attach.data(), attach.size()) != static_cast<ssize_t>(attach.size())) close(fd);
}

LinkConsole::~LinkConsole() {
    if (fd >= 0) close(fd);
}

void LinkConsole::Key(uint16_t code) {
    const std::string frame = link::EncodeFrame(link::Key{code});
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
        throw std::runtime_error("the link takes nothing");
}

bool LinkConsole::ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done) {
    return e2e::ReadUntil(patience, done, [this](std::chrono::milliseconds wait) {
        if (fd < 0) return false;
        std::string got;
        const bool open = ReadArrival(fd, wait, got) != Arrival::Ended;
        std::vector<link::Message> messages;
        decoder.Feed(got, messages);
        // One read can complete several messages or none. Screen bytes are drawn as they come,
        // Output bytes go through the codec first, and reason changes only on Paging, so it
        // survives later states.
        for (const link::Message& message : messages) {
            if (const auto* painted = std::get_if<link::Screen>(&message))
                screen.Feed(painted->terminalBytes);
            if (const auto* out = std::get_if<link::Output>(&message)) {
                std::string shown;
                codec.Encode(out->dosBytes, shown);
                screen.Feed(shown);
            }
            if (const auto* hello = std::get_if<link::Hello>(&message)) address = hello->callerAddress;
            if (const auto* change = std::get_if<link::StateChange>(&message)) {
                states.push_back(change->state);
                if (change->state == link::NodeState::Paging) reason = change->reason;
            }
        }
        return open;
    });
}

bool LinkConsole::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Contains(text); });
}

bool LinkConsole::WaitForAddress(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return address == text; });
}

// Searches all states received so far, so one that has already been left again still counts.
bool LinkConsole::WaitForState(link::NodeState state, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return std::find(states.begin(), states.end(), state) != states.end(); });
}

}  // namespace frundak::e2e
