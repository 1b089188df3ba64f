#include "sysop/web_console.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include "codec/json_text.h"
#include "codec/web_socket.h"
#include "io/loop.h"
#include "io/output_queue.h"
#include "sysop/console_view.h"

namespace frundak::console::sysop {
namespace {

constexpr auto kPingEvery = std::chrono::seconds(30);
constexpr auto kCloseWait = std::chrono::seconds(2);
// What the page has not read yet: past it, the page is stuck and the console ends.
constexpr std::size_t kMostUnread = 4 * 1024 * 1024;
constexpr std::size_t kLongestControlLine = 512;
constexpr std::size_t kMostToBoard = 4096;

void NonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A close frame's reason: printable ASCII, short enough for a control frame.
std::string CloseReason(std::string_view text) {
    std::string reason;
    for (char c : text.substr(0, 120)) reason += c >= 0x20 && c < 0x7f ? c : '?';
    return reason;
}

// A source of the console process's loop: the page's socket and the board's control socket, then the
// terminal console's own slots (its node links, the folder's watch, its signals). Everything the page is
// sent waits in one io::OutputQueue for the socket's room.
class WebConsole : public io::Source {
public:
    explicit WebConsole(const WebConsoleOptions& optionsValue) : options(optionsValue) {
        NonBlocking(options.socketFd);
        NonBlocking(options.controlFd);
        SysopOptions consoleOptions = options.console;
        consoleOptions.inputFd = -1;
        consoleOptions.outputFd = -1;
        consoleOptions.write = [this](std::string_view bytes) { screen += bytes; };
        console = std::make_unique<SysopConsole>(std::move(consoleOptions));
        nextPing = ConsoleClock::now() + kPingEvery;
        Publish(ConsoleClock::now());
    }

    int Run() {
        io::Loop loop;
        loop.Add(*this);
        while (stage != Stage::Finished) {
            if (loop.Turn(kPingEvery) < 0) {
                code = 1;
                break;
            }
        }
        loop.Remove(*this);
        return code;
    }

    // The page: input while it runs or its close is awaited, room while frames wait.
    void Want(io::Wants& wants) override {
        const short page = stage == Stage::Telling ? short{0} : short{POLLIN};
        wants.Watch(options.socketFd, static_cast<short>(page | wire.Events()));
        wants.Watch(stage == Stage::Running && controlOpen ? options.controlFd : -1,
                    static_cast<short>(POLLIN | toBoard.Events()));
        if (stage != Stage::Running) {
            wants.Due(closeUntil);
            return;
        }
        wants.Due(nextPing);
        console->Want(wants);
    }

    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override {
        if (stage != Stage::Running) {
            Close(got[0].revents, now);
            return;
        }
        if (got[0].revents != 0 && !ReadPage(now)) {  // the page has gone
            Finish();
            return;
        }
        if ((got[1].revents & POLLOUT) != 0 && !toBoard.SendToSocket(options.controlFd)) controlOpen = false;
        if ((got[1].revents & ~POLLOUT) != 0) ReadControl();
        console->Ready(got.subspan(2), now);
        if (console->Done() && bye.empty()) bye = "The console has quit.";
        Publish(now);
        if (!PingOrGone(now) || !SendWire()) {
            Finish();
            return;
        }
        if (!bye.empty()) SayBye(now);
    }

private:
    // Running; Telling: the bye and the close going out; Hearing: the page's own close awaited;
    // Finished.
    enum class Stage { Running, Telling, Hearing, Finished };

    void Finish() { stage = Stage::Finished; }

    // What the console drew and what it shows as values, in that order the page takes them: the values
    // first (an "attached" before the node's screen).
    void Publish(ConsoleClock::time_point now) {
        for (const std::string& message : view.Take(console->Core(), now)) stream.SendText(message);
        for (std::string_view rest = screen; !rest.empty();
             rest.remove_prefix(std::min(rest.size(), kLargestWebMessage)))
            stream.Send(rest.substr(0, kLargestWebMessage));
        screen.clear();
        Report();
        TakeFrames();
    }

    void TakeFrames() {
        for (std::string own = stream.TakeOwnFrame(); !own.empty(); own = stream.TakeOwnFrame())
            wire.Append(own);
        wire.Append(stream.TakeOutput());
    }

    // Where the console is, for the board's log: a line through the control socket's queue.
    void Report() {
        const ConsoleCore& core = console->Core();
        if (core.AttachedNode() == attachedSaid && core.ReadOnly() == readOnlySaid) return;
        attachedSaid = core.AttachedNode();
        readOnlySaid = core.ReadOnly();
        const std::string line = attachedSaid == 0 ? std::string("list\n")
                                                   : (readOnlySaid ? "read-only " : "attached ") +
                                                         std::to_string(attachedSaid) + "\n";
        // A few short lines, read by the board as they come; past the queue's bound the board is stuck.
        if (!controlOpen || !toBoard.Fits(line.size())) return;
        toBoard.Append(line);
        if (!toBoard.SendToSocket(options.controlFd)) controlOpen = false;
    }

    bool ReadPage(ConsoleClock::time_point now) {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = recv(options.socketFd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got <= 0) return false;
            stream.Receive(std::string_view(buffer, static_cast<std::size_t>(got)));
            if (const std::string keys = stream.TakeData(); !keys.empty()) console->Input(keys, now);
            if (stream.Closed()) {
                Publish(now);  // the answer to its close
                SendWire();
                return false;
            }
        }
        return true;
    }

    void ReadControl() {
        char buffer[512];
        for (;;) {
            const ssize_t got = recv(options.controlFd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got <= 0) {
                controlOpen = false;
                if (bye.empty()) bye = "The board has stopped.";
                return;
            }
            said.append(buffer, static_cast<std::size_t>(got));
        }
        for (std::size_t end; (end = said.find('\n')) != std::string::npos; said.erase(0, end + 1)) {
            const std::string line = said.substr(0, end);
            if (line.starts_with("bye ") && bye.empty()) bye = line.substr(4);
        }
        if (said.size() > kLongestControlLine) said.clear();
    }

    // A ping every 30 s; a page that answered nothing since the last one is gone.
    bool PingOrGone(ConsoleClock::time_point now) {
        if (now < nextPing) return true;
        if (pinged && stream.FramesReceived() == heardAtPing) return false;
        stream.Ping();
        pinged = true;
        heardAtPing = stream.FramesReceived();
        nextPing = now + kPingEvery;
        TakeFrames();
        return true;
    }

    // What the socket takes now; a page that has not read this much is stuck.
    bool SendWire() { return wire.SendToSocket(options.socketFd) && wire.Size() <= kMostUnread; }

    // The page is told why and the WebSocket closed; then the page's own close is awaited a moment.
    void SayBye(ConsoleClock::time_point now) {
        stream.SendText("{\"type\":\"bye\",\"reason\":" + JsonString(bye) + "}");
        wire.Append(stream.TakeOutput());
        stream.Close(kWebCloseNormal, CloseReason(bye));
        TakeFrames();
        stage = Stage::Telling;
        closeUntil = now + kCloseWait;
        Close(0, now);
    }

    void Close(short revents, ConsoleClock::time_point now) {
        if (now >= closeUntil) {
            Finish();
            return;
        }
        if (stage == Stage::Telling) {
            if (!wire.SendToSocket(options.socketFd)) {
                Finish();
                return;
            }
            if (!wire.Empty()) return;
            shutdown(options.socketFd, SHUT_WR);
            stage = Stage::Hearing;
            return;
        }
        if (revents == 0) return;
        char scratch[4096];
        for (;;) {
            const ssize_t got = recv(options.socketFd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got > 0) continue;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            Finish();  // its close, or a cut line
            return;
        }
    }

    WebConsoleOptions options;
    WebSocketStream stream{WebProtocol::Binary};
    ConsoleView view;
    std::string screen;  // what the console drew since the last message
    std::unique_ptr<SysopConsole> console;
    io::OutputQueue wire;                   // whole frames not yet taken by the socket
    io::OutputQueue toBoard{kMostToBoard};  // lines for the board's log
    std::string said;                       // the control socket's last line, not yet ended
    std::string bye;                        // why the console ends; empty while it runs
    int attachedSaid = 0;
    bool readOnlySaid = false;
    bool controlOpen = true;
    ConsoleClock::time_point nextPing;
    bool pinged = false;
    uint64_t heardAtPing = 0;
    Stage stage = Stage::Running;
    ConsoleClock::time_point closeUntil;
    int code = 0;
};

}  // namespace

int RunWebConsole(const WebConsoleOptions& options) {
    std::signal(SIGPIPE, SIG_IGN);
    WebConsole console(options);
    return console.Run();
}

}  // namespace frundak::console::sysop
