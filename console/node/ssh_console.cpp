#include "node/ssh_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "functions/node_io.h"
#include "io/child_exit.h"
#include "io/loop.h"
#include "io/output_queue.h"
#include "link_socket/node_exit.h"
#include "node/stop_signal.h"
#include "process/spawn.h"

namespace frundak::console {
namespace {

using Clock = std::chrono::steady_clock;

// Each way at most this much waits: the console's output not yet on the channel (past it the console's
// own writes wait, as on a slow terminal), and keys the console has not read yet.
constexpr std::size_t kHeld = 64 * 1024;
constexpr std::size_t kReadChunk = 16 * 1024;
// The longest the relay sleeps with nothing due: its time limits are the loop's deadlines and the
// console's end comes by its pidfd, so this only bounds the sleep.
constexpr auto kLongestTurn = std::chrono::hours(1);
constexpr auto kReapStep = std::chrono::milliseconds(100);  // without a pidfd, the console's end is asked
constexpr auto kHangUpGrace = std::chrono::seconds(2);      // a console hung up is killed after this
constexpr auto kStopGrace = std::chrono::seconds(5);        // one asked to stop
constexpr auto kLastOutput = std::chrono::seconds(2);       // what the console said last, to the client
constexpr WindowSize kNoPtyWindow{80, 24};

enum class End { None, Quit, HangUp, Stopped, Failed };

// A window as the terminal keeps it (a client may claim any size).
winsize TerminalSize(WindowSize window) {
    const auto side = [](int cells) { return static_cast<unsigned short>(std::clamp(cells, 1, 0xFFFF)); };
    return winsize{side(window.rows), side(window.columns), 0, 0};
}

std::string Elapsed(Clock::duration length) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// A source of the relay's loop (beside the node's stop signals): the caller's transport (two slots),
// the console's terminal (its output, its room while keys wait), the console's pidfd.
class ConsoleRelay : public io::Source {
public:
    ConsoleRelay(Transport& lineRef, const SshConsoleSettings& settingsRef)
        : line(lineRef), settings(settingsRef) {}
    ~ConsoleRelay() override;

    int Run();
    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;

private:
    void Log(int level, const std::string& text) const {
        if (settings.log) settings.log(level, text);
    }
    void Start(Clock::time_point now);
    void Settle(Clock::time_point now);
    bool Over(Clock::time_point now);
    void ReadLine();
    void ReadConsole();
    void SendToClient(bool room);
    void FollowWindow();
    void Reap(int options);
    void HangUpConsole(Clock::time_point now);
    void EndBy(End why, Clock::time_point now);
    int ExitCode() const;

    Transport& line;
    const SshConsoleSettings& settings;
    bool lineUp = true;
    io::OutputQueue toClient;   // the console's output on its way to the channel
    io::OutputQueue toConsole;  // the client's keys on their way to the console's terminal

    int master = -1;  // the console's terminal, this side of it
    pid_t pid = -1;
    int pidFd = -1;
    bool started = false;
    bool outputEnded = false;  // every holder of the console's terminal has closed it
    bool reaped = false;
    int status = 0;
    WindowSize window{};
    Clock::time_point startedAt;

    End end = End::None;
    std::optional<Clock::time_point> killAt;
    std::optional<Clock::time_point> lastOutputBy;
    bool stoppingSaid = false;
};

ConsoleRelay::~ConsoleRelay() {
    if (master >= 0) close(master);
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        io::WaitChild(pid);
    }
    if (pidFd >= 0) close(pidFd);
}

// The console's terminal is raw from the start, so that nothing typed before the console takes it is
// echoed or held for a line; the console saves and gives back that mode itself.
void ConsoleRelay::Start(Clock::time_point now) {
    started = true;
    window = line.Window().value_or(kNoPtyWindow);
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    int slave = -1;
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
        ptsname_r(master, name, sizeof name) == 0)
        slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string why;
    if (slave < 0) {
        why = std::string("no pseudo-terminal (") + std::strerror(errno) + ")";
    } else {
        termios mode{};
        if (tcgetattr(slave, &mode) == 0) {
            cfmakeraw(&mode);
            tcsetattr(slave, TCSANOW, &mode);
        }
        const winsize size = TerminalSize(window);
        ioctl(master, TIOCSWINSZ, &size);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        ChildPlan plan;
        plan.argv = settings.argv;
        plan.descriptors = {{slave, STDIN_FILENO}, {slave, STDOUT_FILENO}, {slave, STDERR_FILENO}};
        plan.allSignalsDefault = true;
        plan.newSession = true;  // the node's signals are not the console's
        int failure = 0;
        pid = SpawnChild(settings.program, plan, &failure);
        if (pid < 0)
            why = std::string("cannot start ") + settings.program + " (" + std::strerror(failure) + ")";
        close(slave);
    }
    if (pid < 0) {
        if (master >= 0) close(master);
        master = -1;
        outputEnded = true;
        Log(kLogError, "The sysop's console over SSH cannot start: " + why);
        toClient.Append("\r\nThe sysop's console cannot start: " + why + ".\r\n");
        EndBy(End::Failed, now);
        return;
    }
    pidFd = OpenPidFd(pid);
    startedAt = now;
    Log(kLogNote, "The sysop's console runs (pid " + std::to_string(pid) + ", " +
                      std::to_string(window.columns) + " x " + std::to_string(window.rows) + ")");
}

void ConsoleRelay::EndBy(End why, Clock::time_point now) {
    if (end != End::None) return;
    end = why;
    // A console still running has its last output timed from its end.
    if (!started || pid < 0 || reaped) lastOutputBy = now + kLastOutput;
    if (why == End::Failed || !started || pid < 0) return;
    const char* how = why == End::Quit     ? "the sysop quit"
                      : why == End::HangUp ? "the SSH client hung up"
                                           : "the node was asked to stop";
    Log(kLogNote,
        std::string("The sysop's console over SSH ended (") + how + ") after " + Elapsed(now - startedAt));
}

// As a terminal's hang-up: the console reads the end of its terminal (and SIGHUP says so again), and is
// killed when it will not go.
void ConsoleRelay::HangUpConsole(Clock::time_point now) {
    if (master >= 0) close(master);
    master = -1;
    outputEnded = true;
    if (pid > 0 && !reaped) {
        kill(pid, SIGHUP);
        killAt = now + kHangUpGrace;
    }
}

// What changed since the last turn, acted on: the shell that starts the console, the client's hang-up,
// the node's stop, the console's end, a console that will not end.
void ConsoleRelay::Settle(Clock::time_point now) {
    if (!started && end == End::None && lineUp && line.Carrier()) Start(now);
    // Before the shell the login's time limit runs (the transport says so in the log).
    if (!started && lineUp && line.Expired(now)) lineUp = false;
    if (StopRequested() && end == End::None) {
        EndBy(End::Stopped, now);
        if (pid > 0 && !reaped) {
            kill(pid, SIGTERM);
            killAt = now + kStopGrace;
        }
    }
    if (!lineUp && end == End::None) EndBy(End::HangUp, now);
    if (!lineUp && master >= 0) HangUpConsole(now);
    if (outputEnded) Reap(WNOHANG);
    if (reaped && end == End::None) EndBy(End::Quit, now);
    if (killAt && now >= *killAt && pid > 0 && !reaped) {
        Log(kLogWarning, "The sysop's console (pid " + std::to_string(pid) + ") did not end: killed");
        kill(pid, SIGKILL);
        killAt.reset();
    }
    if (reaped && outputEnded && end == End::Stopped && !stoppingSaid) {
        toClient.Append(settings.stopping);
        stoppingSaid = true;
    }
}

// Done once the console is gone and its last output went to the client (or had its time).
bool ConsoleRelay::Over(Clock::time_point now) {
    if (end == End::None) return false;
    const bool late = now >= lastOutputBy.value_or(now);
    if (started && pid > 0 && (!reaped || (!outputEnded && !late))) return false;
    return !lineUp || (toClient.Empty() && !line.WantsWrite()) || late;
}

int ConsoleRelay::Run() {
    io::Loop loop;
    loop.Add(*this);
    if (io::Source* stop = StopSignals()) loop.Add(*stop);
    int code = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Settle(now);
        SendToClient(false);
        if (Over(now)) {
            code = ExitCode();
            break;
        }
        if (loop.Turn(kLongestTurn) < 0) lineUp = false;
    }
    loop.Remove(*this);
    if (io::Source* stop = StopSignals()) loop.Remove(*stop);
    return code;
}

// The slots, in this order: the line's input and its room, the console's output and its room, the
// console's pidfd; the deadlines of the login, a console that will not end and its last output.
void ConsoleRelay::Want(io::Wants& wants) {
    const bool readLine = lineUp && toConsole.Size() < kHeld;
    const bool writeLine = lineUp && (!toClient.Empty() || line.WantsWrite());
    line.Want(wants, readLine, writeLine);
    const bool readConsole = master >= 0 && !outputEnded && toClient.Size() < kHeld;
    wants.Watch(readConsole ? master : -1, POLLIN);
    wants.Watch(master >= 0 && !toConsole.Empty() ? master : -1, POLLOUT);
    const bool running = pid > 0 && !reaped;
    wants.Watch(running ? pidFd : -1, POLLIN);
    if (running && pidFd < 0) wants.Due(wants.Now() + kReapStep);
    wants.Due(killAt);
    if (end != End::None) wants.Due(lastOutputBy);
}

void ConsoleRelay::Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) {
    constexpr short kReady = POLLIN | POLLERR | POLLHUP;
    const short lineIn = got[0].revents;
    const short lineOut = got[1].fd >= 0 ? got[1].revents : lineIn;
    if (lineUp && ((lineIn & kReady) != 0 || line.InputWaiting())) ReadLine();
    if ((lineOut & (POLLOUT | POLLERR | POLLHUP)) != 0) SendToClient(true);
    if ((got[2].revents & kReady) != 0) ReadConsole();
    if ((got[3].revents & (POLLOUT | POLLERR | POLLHUP)) != 0 && master >= 0) {
        if (!toConsole.Send(master)) toConsole.Clear();  // the console has gone: its end is read next
    }
    if ((got[4].revents & kReady) != 0 || (pid > 0 && !reaped && pidFd < 0)) Reap(WNOHANG);
    FollowWindow();
}

void ConsoleRelay::ReadLine() {
    std::string data;
    if (!line.Read(data, toClient)) lineUp = false;
    // Keys typed before the console's terminal is there wait for it; once it is gone they go nowhere.
    if (!outputEnded) toConsole.Append(data);
}

void ConsoleRelay::ReadConsole() {
    char buffer[kReadChunk];
    while (toClient.Size() < kHeld) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            toClient.Append(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        // 0 or EIO: every holder of the console's terminal has closed it; the console has ended.
        outputEnded = true;
        toConsole.Clear();
        return;
    }
}

// `room`: the loop has just found the line writable.
void ConsoleRelay::SendToClient(bool room) {
    if (lineUp && !line.Send(toClient, room)) lineUp = false;
}

// The client's window changes are the console's terminal's: resized, and the console told as a
// terminal's window tells it (it has no controlling terminal for the system to tell it by).
void ConsoleRelay::FollowWindow() {
    if (master < 0 || pid <= 0 || reaped) return;
    const WindowSize now = line.Window().value_or(window);
    if (now.columns == window.columns && now.rows == window.rows) return;
    window = now;
    const winsize size = TerminalSize(window);
    if (ioctl(master, TIOCSWINSZ, &size) == 0) kill(pid, SIGWINCH);
}

void ConsoleRelay::Reap(int options) {
    if (pid <= 0 || reaped) return;
    const pid_t got = io::WaitChild(pid, &status, options);
    if (got == pid || (got < 0 && errno == ECHILD)) reaped = true;
    if (!reaped) return;
    killAt.reset();
    lastOutputBy = Clock::now() + kLastOutput;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && end == End::None)
        Log(kLogWarning, "The sysop's console ended with exit code " + std::to_string(WEXITSTATUS(status)));
}

int ConsoleRelay::ExitCode() const {
    switch (end) {
        case End::HangUp:
            return kNodeExitLostLine;
        case End::Stopped:
            return kNodeExitStopped;
        case End::Failed:
            return kNodeExitFailed;
        case End::Quit:
        case End::None:
            break;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 ? kNodeExitFailed : kNodeExitGoodbye;
}

// The login awaited on a loop of its own (beside the node's stop signals). libssh is pumped without the
// caller's data being taken: until the login no channel is open, so nothing the node's call would miss
// can come.
struct LoginWait : io::Source {
    explicit LoginWait(Transport& sshRef) : ssh(sshRef) {}
    void Want(io::Wants& wants) override { ssh.Want(wants, true, ssh.WantsWrite()); }
    void Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) override {
        const short in = got[0].revents;
        const short out = got[1].fd >= 0 ? got[1].revents : in;
        std::string data;
        if ((in & (POLLIN | POLLERR | POLLHUP)) != 0 && !ssh.Read(data, wire)) up = false;
        if (up && !ssh.Send(wire, (out & (POLLOUT | POLLERR | POLLHUP)) != 0)) up = false;
    }
    Transport& ssh;
    io::OutputQueue wire;
    bool up = true;
};

}  // namespace

bool AwaitSysopLogin(Transport& transport, const std::function<SshLogin()>& login) {
    LoginWait wait(transport);
    io::Loop loop;
    loop.Add(wait);
    if (io::Source* stop = StopSignals()) loop.Add(*stop);
    // Past the login's time the call finds it so (and the log says it then).
    const auto expired = [](const SshLogin& now) { return now.deadline && Clock::now() >= *now.deadline; };
    for (SshLogin now = login(); wait.up && !now.loggedIn && !StopRequested() && !expired(now);
         now = login()) {
        if (!transport.Send(wait.wire, false) || loop.Turn(kLongestTurn) < 0) break;
    }
    loop.Remove(wait);
    if (io::Source* stop = StopSignals()) loop.Remove(*stop);
    const SshLogin last = login();
    return last.loggedIn && last.sysop;
}

int RunSshConsole(Transport& transport, const SshConsoleSettings& settings) {
    ConsoleRelay relay(transport, settings);
    return relay.Run();
}

}  // namespace frundak::console
