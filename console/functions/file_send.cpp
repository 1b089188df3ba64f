#include "functions/file_send.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "codec/text.h"
#include "functions/file_name.h"
#include "functions/line_input.h"
#include "io/child_exit.h"
#include "io/loop.h"
#include "process/spawn.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::size_t kNameMax = 255;
constexpr std::size_t kRelayBuffer = 65536;
constexpr milliseconds kDrainWait{200};
constexpr int kDrainTurns = 10;
constexpr uint16_t kEscape = 27;
constexpr int kStoppedStatus = -1;
constexpr int kCancelledStatus = -2;

constexpr char kAsk[] =
    "\x1b[0m\r\n\x1b[1;36mSend a file to the caller by ZMODEM.\x1b[0m\r\nFile name (Enter alone cancels): ";
constexpr char kCancelled[] = "Nothing sent.\r\n";
constexpr char kNoCaller[] = "\x1b[0m\r\n\x1b[1;31mThere is no caller on the line: nothing sent.\x1b[0m\r\n";
constexpr char kNoReceiver[] =
    "\x1b[0m\r\n\x1b[1;31mA browser cannot receive a file by ZMODEM: nothing sent to the web "
    "caller.\x1b[0m\r\n";
constexpr char kNoProgram[] =
    "\x1b[0m\r\n\x1b[1;31mlrzsz is not installed (no sz on the PATH): files cannot be sent.\x1b[0m\r\n";
constexpr char kNoFile[] = "\x1b[1;31mNo such file: \x1b[1;37m";
constexpr char kCannotStart[] = "\x1b[1;31msz cannot be started: \x1b[1;37m";
constexpr char kSending[] = "\x1b[0m\r\n\x1b[1;36mSending \x1b[1;37m";
constexpr char kSendingBytes[] = "\x1b[1;36m by ZMODEM (";
constexpr char kSendingStart[] =
    " bytes).\r\nStart your download if your terminal does not start it by itself.\x1b[0m\r\n";
constexpr char kWaiting[] = "Waiting for the caller's ZMODEM receiver... (ESC cancels)";
constexpr char kSysopCancelled[] = "\x1b[1;33mCancelled by the sysop.\x1b[0m";
// Eight CAN bytes end a ZMODEM session; the backspaces rub them out should the receiver show them.
constexpr char kZmodemAbort[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08";
constexpr char kSent[] = "\x1b[0m\r\n\x1b[1;32mThe file was sent.\x1b[0m\r\n";
constexpr char kFailed[] = "\x1b[0m\r\n\x1b[1;31mThe file transfer did not complete.\x1b[0m\r\n";
constexpr char kPressKey[] = "\x1b[1;33mPress a key to go back.\x1b[0m";
constexpr char kLineEnd[] = "\x1b[0m\r\n";
constexpr char kProgressStart[] = "\r\x1b[K";
constexpr char kProgressLabel[] = "Bytes Sent:";

// The transfer writes to a pipe whose reader may be gone; that must be an error, not the node's end.
class SigpipeIgnored {
public:
    SigpipeIgnored() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved);
    }
    ~SigpipeIgnored() { sigaction(SIGPIPE, &saved, nullptr); }
    SigpipeIgnored(const SigpipeIgnored&) = delete;
    SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

private:
    struct sigaction saved = {};
};

// `sz` as a child: its input, output and error output are the pipes here. A child still running when
// this goes (the caller's line was lost) is killed.
struct ChildProcess {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Stop(); }

    void Stop() {
        for (int* fd : {&in, &out, &err}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            io::WaitChild(pid);
        }
        pid = -1;
    }
};

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Starts the program with the arguments as they stand (no shell); returns an error text, empty on success.
std::string Spawn(ChildProcess& child, const std::string& program, const std::vector<std::string>& args) {
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    for (auto& pipe : pipes) {
        if (pipe2(pipe, O_CLOEXEC) != 0) {
            for (auto& made : pipes) {
                for (int fd : made) {
                    if (fd >= 0) close(fd);
                }
            }
            return std::strerror(errno);
        }
    }
    ChildPlan plan;
    plan.argv = args;
    plan.descriptors = {
        {pipes[0][0], STDIN_FILENO}, {pipes[1][1], STDOUT_FILENO}, {pipes[2][1], STDERR_FILENO}};
    plan.defaultSignals = {SIGPIPE};
    int failure = 0;
    child.pid = SpawnChild(program, plan, &failure);
    close(pipes[0][0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    child.in = pipes[0][1];
    child.out = pipes[1][0];
    child.err = pipes[2][0];
    for (int fd : {child.in, child.out, child.err}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (child.pid < 0) return std::strerror(failure);
    return "";
}

// The exit status, or -1 when the child did not end by itself.
int Wait(ChildProcess& child) {
    const int code = io::ExitCodeOf(child.pid);
    child.pid = -1;
    return code;
}

// Reads what is there (appended); false once the pipe is closed.
bool ReadSome(int& fd, std::string& into) {
    char buffer[kRelayBuffer];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    CloseFd(fd);
    return false;
}

long long Percent(const SzProgress& progress) {
    return progress.total > 0 ? progress.sent * 100 / progress.total : 100;
}

std::string ProgressLine(const SzProgress& progress) {
    return kProgressStart + std::string("Sent ") + std::to_string(progress.sent) + " of " +
           std::to_string(progress.total) + " bytes (" + std::to_string(Percent(progress)) + "%)";
}

// sz's pipes on the node's loop: its output read while less than a buffer of it waits for the caller's
// line (the line's own bound does the rest), its progress as it comes, and the caller's bytes written
// to it while some wait. Nothing here wakes the loop while sz is quiet.
struct SzPipes : io::Source {
    explicit SzPipes(ChildProcess& childRef) : child(childRef) {}

    void Want(io::Wants& wants) override {
        wants.Watch(fromSz.size() < kRelayBuffer ? child.out : -1, POLLIN);
        wants.Watch(child.err, POLLIN);
        wants.Watch(toChild.empty() ? -1 : child.in, POLLOUT);
    }
    void Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) override {
        if (got[0].revents != 0 && child.out >= 0) ReadSome(child.out, fromSz);
        if (got[1].revents != 0 && child.err >= 0) ReadSome(child.err, progressBytes);
        if (got[2].revents != 0) WriteToChild();
    }
    void WriteToChild() {
        if (!toChild.empty() && child.in >= 0) {
            const ssize_t written = write(child.in, toChild.data(), toChild.size());
            if (written > 0) toChild.erase(0, static_cast<std::size_t>(written));
            if (written < 0 && errno != EAGAIN && errno != EINTR) CloseFd(child.in);
        }
        if (child.in < 0) toChild.clear();
    }
    bool News() const { return !fromSz.empty() || !progressBytes.empty() || Ended(); }
    bool Ended() const { return child.out < 0 && child.err < 0; }

    ChildProcess& child;
    std::string fromSz;         // for the caller
    std::string progressBytes;  // sz's error output, not read for figures yet
    std::string toChild;        // what the caller sent that sz has not taken yet
};

// The pipes are on the loop only while the transfer runs, however it ends.
class OnTheLoop {
public:
    OnTheLoop(NodeIo& ioRef, io::Source& sourceRef) : io(ioRef), source(sourceRef) { io.AddSource(source); }
    ~OnTheLoop() { io.RemoveSource(source); }
    OnTheLoop(const OnTheLoop&) = delete;
    OnTheLoop& operator=(const OnTheLoop&) = delete;

private:
    NodeIo& io;
    io::Source& source;
};

// True when the sysop pressed ESC; the sysop's other keys mean nothing while a file goes out.
bool SysopCancels(NodeIo& io) {
    while (auto key = io.PollKey(milliseconds(0))) {
        if (key->side == KeySide::Local && key->code == kEscape) return true;
    }
    return false;
}

// Relays until sz ends; returns its exit status (kStoppedStatus when the caller fell silent,
// kCancelledStatus when the sysop stopped it) and its last words. Each wait lasts until sz, the caller
// or the sysop has something, or the caller's silence runs out; what came is moved between the waits.
int Relay(NodeIo& io, ChildProcess& child, const FileSendOptions& options, std::string& note) {
    SzPipes pipes(child);
    const OnTheLoop onLoop(io, pipes);
    SzProgress progress;
    long long shownPercent = -1;  // the figure on the local screen
    auto lastHeard = std::chrono::steady_clock::now();
    while (!pipes.Ended()) {
        io.PumpUntil(lastHeard + options.callerSilenceLimit,
                     [&] { return pipes.News() || io.RawWaiting() || io.LocalKeyWaiting(); });
        if (!pipes.fromSz.empty()) io.SendRaw(std::exchange(pipes.fromSz, {}));
        if (FeedSzProgress(progress, std::exchange(pipes.progressBytes, {})) &&
            Percent(progress) != shownPercent) {
            io.WriteLocal(ProgressLine(progress));
            shownPercent = Percent(progress);
        }
        const std::string heard = io.ReceiveRaw(milliseconds(0));
        if (!heard.empty()) {
            pipes.toChild += heard;
            pipes.WriteToChild();
            lastHeard = std::chrono::steady_clock::now();
        }
        if (SysopCancels(io)) {
            child.Stop();
            io.SendRaw(kZmodemAbort);
            io.WriteLocal(kProgressStart + std::string(kSysopCancelled) + kLineEnd);
            return kCancelledStatus;
        }
        if (std::chrono::steady_clock::now() - lastHeard > options.callerSilenceLimit) {
            note =
                "the caller sent nothing for " + std::to_string(options.callerSilenceLimit.count()) + " ms";
            child.Stop();
            return kStoppedStatus;
        }
    }
    note = progress.lastNote;
    int status = Wait(child);
    if (status == 0 && progress.total >= 0) {
        progress.sent = progress.total;
        io.WriteLocal(ProgressLine(progress));
    }
    io.WriteLocal(kLineEnd);
    return status;
}

// What the caller's receiver sends after the end ("OO") must not turn up as keys in the chat.
void Drain(NodeIo& io) {
    for (int turn = 0; turn < kDrainTurns && !io.ReceiveRaw(kDrainWait).empty(); ++turn) {
    }
}

// Options such as "/a" (or nothing at all) ask the sysop; a path, absolute ones too, names the file.
bool AsksForTheFile(std::string_view data) {
    std::string_view word = Trimmed(data);
    word = word.substr(0, word.find(' '));
    return word.empty() || (word.size() == 2 && word[0] == '/');
}

// The file's name from the sysop's keyboard, code page 437; empty when cancelled.
std::string AskFileName(NodeIo& io) {
    io.WriteLocal(kAsk);
    io.Flush();
    constexpr LineRules rules{kNameMax, true, true, false};
    std::string name;
    for (LineStep step; step.event != LineEvent::Entered && step.event != LineEvent::Cancelled;) {
        step = LineKey(name, rules, io.WaitLocalKey().code);
        io.WriteLocal(step.echo);
        io.Flush();
    }
    io.WriteLocal("\r\n");
    return std::string(Trimmed(name));
}

void WaitForSysop(NodeIo& io) {
    io.WriteLocal(kPressKey);
    io.Flush();
    io.WaitLocalKey();
}

// Sends the file; the outcome goes to both screens and the log.
void Send(NodeIo& io, const std::string& program, const fs::path& file, const FileSendOptions& options) {
    std::error_code error;
    auto size = static_cast<long long>(fs::file_size(file, error));
    io.Write(kSending + Printable(file.filename().string()) + kSendingBytes + std::to_string(size) +
             kSendingStart);
    io.WriteLocal(kWaiting);
    io.Flush();

    SigpipeIgnored sigpipe;
    ChildProcess child;
    // -e escapes every control byte, so nothing on the way (a telnet client's CR NUL) can garble it.
    std::string failure = Spawn(child, program, {"sz", "-e", "-b", "-vv", "--", file.string()});
    if (!failure.empty()) {
        io.WriteLocal(kProgressStart + std::string(kCannotStart) + Printable(failure) + kLineEnd);
        io.Log(kLogError, "File send: " + program + " cannot be started: " + failure);
        return;
    }
    std::string note;
    int status = Relay(io, child, options, note);
    Drain(io);
    io.Write(status == 0 ? kSent : kFailed);
    if (status == 0) {
        io.Log(kLogNote, "Sent " + file.string() + " (" + std::to_string(size) + " bytes) to " +
                             io.CallerName() + " by ZMODEM");
    } else if (status == kCancelledStatus) {
        io.Log(kLogNote,
               "File send of " + file.string() + " to " + io.CallerName() + " cancelled by the sysop");
    } else {
        io.Log(kLogError,
               "File send of " + file.string() + " to " + io.CallerName() + " failed: " +
                   (status < 0 ? std::string("stopped") : "sz ended with " + std::to_string(status)) +
                   (note.empty() ? "" : " (" + note + ")"));
    }
}

}  // namespace

FileSendOptions DefaultFileSendOptions() {
    FileSendOptions options;
    const char* path = std::getenv("PATH");
    options.searchPath = path != nullptr ? path : "/usr/bin:/bin";
    return options;
}

std::optional<std::string> FindProgram(std::string_view program, std::string_view searchPath) {
    auto runnable = [](const std::string& file) {
        struct stat info = {};
        return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0;
    };
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        std::string file(program);
        return runnable(file) ? std::optional<std::string>(file) : std::nullopt;
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
        std::string folder(searchPath.substr(start, end - start));
        std::string file = (folder.empty() ? std::string(".") : folder) + "/" + std::string(program);
        if (runnable(file)) return file;
        start = end + 1;
    }
    return std::nullopt;
}

bool FeedSzProgress(SzProgress& progress, std::string_view bytes) {
    bool updated = false;
    for (char ch : bytes) {
        if (ch != '\r' && ch != '\n') {
            progress.pending += ch;
            continue;
        }
        std::string_view line = progress.pending;
        long long sent = 0;
        long long total = 0;
        if (line.substr(0, sizeof kProgressLabel - 1) == kProgressLabel &&
            std::sscanf(progress.pending.c_str() + sizeof kProgressLabel - 1, "%lld/%lld", &sent, &total) ==
                2) {
            // sz reports 0 once more as it ends; the figure shown never goes back for the same file.
            if (total != progress.total || sent > progress.sent) {
                progress.sent = sent;
                progress.total = total;
                updated = true;
            }
        } else if (line.find_first_not_of(' ') != std::string_view::npos) {
            progress.lastNote = std::string(line);
        }
        progress.pending.clear();
    }
    return updated;
}

void RunFileSend(NodeIo& io, std::string_view data, const FileSendOptions& options) {
    if (!io.HasCaller()) {
        io.WriteLocal(kNoCaller);
        WaitForSysop(io);
        return;
    }
    if (!io.CallerTakesFiles()) {
        io.Write(kNoReceiver);  // the caller is told too: the sysop meant to send them something
        io.Log(kLogNote, "File send: the caller is on the web page, which cannot receive files");
        WaitForSysop(io);
        return;
    }
    std::optional<std::string> program = FindProgram(options.program, options.searchPath);
    if (!program) {
        io.WriteLocal(kNoProgram);
        io.Log(kLogError, "File send: lrzsz is not installed (no " + options.program + " on the PATH)");
        WaitForSysop(io);
        return;
    }
    std::string name = AsksForTheFile(data) ? AskFileName(io) : std::string(Trimmed(data));
    if (name.empty()) {
        io.WriteLocal(kCancelled);
        return;
    }
    fs::path file = PathFromCp437(name);
    std::error_code error;
    if (!fs::is_regular_file(file, error) || !std::ifstream(file, std::ios::binary)) {
        io.WriteLocal(kNoFile + Printable(name) + kLineEnd);
        io.Log(kLogError, "File send: no such file: " + file.string());
    } else {
        Send(io, *program, file, options);
    }
    WaitForSysop(io);
}

}  // namespace frundak::console
