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
#include "io/poll_loop.h"
#include "sysop/console_view.h"

namespace frundak::console::sysop {
namespace {

constexpr auto kPingEvery = std::chrono::seconds(30);
constexpr auto kCloseWait = std::chrono::seconds(2);
// What the page has not read yet: past it, the page is stuck and the console ends.
constexpr std::size_t kMostUnread = 4 * 1024 * 1024;
constexpr std::size_t kLongestControlLine = 512;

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

class WebConsole {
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
        io::PollTurn turn;
        while (bye.empty()) {
            turn.Begin(kPingEvery);
            const std::size_t page =
                turn.Add(options.socketFd, static_cast<short>(wire.empty() ? POLLIN : POLLIN | POLLOUT));
            const std::size_t control = turn.Add(options.controlFd, POLLIN);
            const std::size_t first = turn.Size();
            console->AppendPollFds(turn.Fds());
            const auto deadline = console->Deadline();
            turn.Due(deadline ? std::min(*deadline, nextPing) : nextPing);
            if (turn.Wait() < 0 && errno != EINTR) return 1;
            const auto now = turn.Now();
            if (turn.Got(page) != 0 && !ReadPage(now)) return 0;  // the page has gone
            if (turn.Got(control) != 0) ReadControl();
            console->Service(turn.Slots(first, turn.Size() - first), now);
            if (console->Done()) bye = "The console has quit.";
            Publish(now);
            if (!PingOrGone(now) || !SendWire()) return 0;
        }
        return SayBye();
    }

private:
    // What the console drew and what it shows as values, in that order the page takes them: the values
    // first (an "attached" before the node's screen).
    void Publish(ConsoleClock::time_point now) {
        for (const std::string& message : view.Take(console->Core(), now)) stream.SendText(message);
        for (std::string_view rest = screen; !rest.empty();
             rest.remove_prefix(std::min(rest.size(), kLargestWebMessage)))
            stream.Send(rest.substr(0, kLargestWebMessage));
        screen.clear();
        Report();
        for (std::string own = stream.TakeOwnFrame(); !own.empty(); own = stream.TakeOwnFrame()) wire += own;
        wire += stream.TakeOutput();
    }

    // Where the console is, for the board's log.
    void Report() {
        const ConsoleCore& core = console->Core();
        if (core.AttachedNode() == attachedSaid && core.ReadOnly() == readOnlySaid) return;
        attachedSaid = core.AttachedNode();
        readOnlySaid = core.ReadOnly();
        const std::string line = attachedSaid == 0 ? std::string("list\n")
                                                   : (readOnlySaid ? "read-only " : "attached ") +
                                                         std::to_string(attachedSaid) + "\n";
        (void)!send(options.controlFd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
        for (std::string own = stream.TakeOwnFrame(); !own.empty(); own = stream.TakeOwnFrame()) wire += own;
        return true;
    }

    bool SendWire() {
        while (!wire.empty()) {
            const ssize_t sent =
                send(options.socketFd, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                wire.erase(0, static_cast<std::size_t>(sent));
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return false;
        }
        return wire.size() <= kMostUnread;
    }

    // The page is told why, the WebSocket closed, and the page's own close awaited a moment.
    int SayBye() {
        stream.SendText("{\"type\":\"bye\",\"reason\":" + JsonString(bye) + "}");
        wire += stream.TakeOutput();
        stream.Close(kWebCloseNormal, CloseReason(bye));
        for (std::string own = stream.TakeOwnFrame(); !own.empty(); own = stream.TakeOwnFrame()) wire += own;
        const auto until = ConsoleClock::now() + kCloseWait;
        while (!wire.empty() && ConsoleClock::now() < until) {
            if (!SendWire()) return 0;
            if (!wire.empty()) io::WaitReady(options.socketFd, POLLOUT, until - ConsoleClock::now());
        }
        shutdown(options.socketFd, SHUT_WR);
        char scratch[4096];
        while (ConsoleClock::now() < until &&
               io::WaitReady(options.socketFd, POLLIN, until - ConsoleClock::now())) {
            const ssize_t got = recv(options.socketFd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        }
        return 0;
    }

    WebConsoleOptions options;
    WebSocketStream stream{WebProtocol::Binary};
    ConsoleView view;
    std::string screen;  // what the console drew since the last message
    std::unique_ptr<SysopConsole> console;
    std::string wire;  // whole frames not yet taken by the socket
    std::string said;  // the control socket's last line, not yet ended
    std::string bye;   // why the console ends; empty while it runs
    int attachedSaid = 0;
    bool readOnlySaid = false;
    ConsoleClock::time_point nextPing;
    bool pinged = false;
    uint64_t heardAtPing = 0;
};

}  // namespace

int RunWebConsole(const WebConsoleOptions& options) {
    std::signal(SIGPIPE, SIG_IGN);
    WebConsole console(options);
    return console.Run();
}

}  // namespace frundak::console::sysop
