#include "host_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::pair<const char*, const char*> kTestIni[] = {
    {"remoteexit", "yes"},
    {"colora1", "11"},
    {"colora2", "3"},
    {"colora3", "14"},
    {"colora4", "15"},
    {"colora5", "9"},
    {"colora6", "7"},
    {"colora7", "13"},
    {"colorb1", "15"},
    {"colorb2", "7"},
    {"colorb3", "14"},
    {"colorb4", "12"},
    {"colorb5", "10"},
    {"colorb6", "2"},
    {"colorb7", "13"},
    {"default", "1"},
    {"pagelen", "20"},
    {"area", "1"},
    {"delay", "1"},
    {"reason", kReasonPrompt},
    {"nosys", "Nobody home."},
    {"times", "Five pages are enough."},
    {"msg", kMessageOffer},
    {"chars", "Too short a reason."},
    {"paging", "Paging now..."},
    {"Gravok1", "SysOp"},
    {"Gravok2", "Gravok"},
    {"Greet", kGreeting},
};
// One long note: a page of 20 plays lasts long enough for any test to answer it.
constexpr char kTestTune[] = "# one long note\n440 1000\n";

}  // namespace

std::string HostProgram() { return FRUNDAK_HOST_PATH; }
std::string PluginFile() { return FRUNDAK_PLUGIN_PATH; }

NodeFolders::NodeFolders() : root("frundak-e2e") {
    config = root.String() + "/config";
    data = root.String() + "/data";
    std::filesystem::create_directories(config + "/text");
    std::filesystem::create_directories(data);
    for (const auto& [key, value] : kTestIni) ini.emplace_back(key, value);
    WriteIni();
    WriteConfigFile("frundak.tune", kTestTune);
}

NodeFolders::~NodeFolders() = default;

void NodeFolders::SetIni(std::string_view key, std::string_view value) {
    for (auto& entry : ini) {
        if (entry.first == key) {
            entry.second = value;
            WriteIni();
            return;
        }
    }
    ini.emplace_back(key, value);
    WriteIni();
}

void NodeFolders::WriteIni() {
    std::string text;
    for (const auto& [key, value] : ini) text += key + "=" + value + "\n";
    WriteConfigFile("frundak.ini", text);
}

void NodeFolders::WriteConfigFile(const std::string& name, std::string_view text) {
    std::ofstream file(config + "/" + name, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string NodeFolders::Log() const { return ReadFile(data + "/frundak-host.log"); }

std::vector<std::string> NodeFolders::HostArgs(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"--config",    config,      "--data", data,       "--listen",
                                     "127.0.0.1:0", "--spin-ns", "0",      "--plugin", PluginFile()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

pid_t NodePid(const std::string& log, int node) {
    const std::string marker = "Node " + std::to_string(node) + ": call from ";
    const std::size_t line = log.rfind(marker);
    if (line == std::string::npos) return -1;
    const std::size_t pid = log.find("(pid ", line);
    if (pid == std::string::npos) return -1;
    return static_cast<pid_t>(std::atoi(log.c_str() + pid + 5));
}

SysopConsole::SysopConsole(const std::vector<std::string>& args) {
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    tcgetattr(slave, &original);
    const std::string program = HostProgram();
    std::vector<std::string> argvText = {program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    pid = fork();
    if (pid == 0) {
        close(master);
        login_tty(slave);
        std::vector<char*> argv;
        for (std::string& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);
        setenv("TERM", "xterm-256color", 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    reader = std::thread([this] { ReadTerminal(); });
}

void SysopConsole::ReadTerminal() {
    while (!stopReading) {
        struct pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) continue;
        char buffer[8192];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex);
        pending.append(buffer, static_cast<std::size_t>(got));
        arrived.notify_all();
    }
}

SysopConsole::~SysopConsole() {
    if (!exitCode && !exitSignal && pid > 0) {
        kill(pid, SIGTERM);
        if (!WaitExit(3s)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    stopReading = true;
    reader.join();
    close(master);
    close(slave);
}

void SysopConsole::Type(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(master, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void SysopConsole::AltKey(char letter) { Type(std::string("\x1b") + letter); }

bool SysopConsole::ReadOnce(std::chrono::milliseconds wait) {
    std::string got;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!arrived.wait_for(lock, wait, [this] { return !pending.empty(); })) return false;
        got.swap(pending);
    }
    output += got;
    screen.Feed(got);
    return true;
}

// The program's end leaves the wait to its patience: what it wrote last is still on its way.
bool SysopConsole::ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done) {
    return e2e::ReadUntil(patience, done, [this](std::chrono::milliseconds wait) {
        ReadOnce(wait);
        return true;
    });
}

bool SysopConsole::WaitFor(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Contains(text); });
}

bool SysopConsole::WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return screen.Row(row).find(text) != std::string::npos; });
}

bool SysopConsole::WaitUntilGone(std::string_view text, std::chrono::milliseconds patience) {
    return ReadFor(patience, [&] { return !screen.Contains(text); });
}

void SysopConsole::Drain(std::chrono::milliseconds quiet) {
    while (ReadOnce(quiet)) {
    }
}

int SysopConsole::ListenPort() {
    constexpr std::string_view kMarker = "Waiting for a caller on 127.0.0.1:";
    if (!WaitFor(kMarker)) return -1;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = screen.Row(row);
        const std::size_t at = text.find(kMarker);
        if (at != std::string::npos) return std::atoi(text.c_str() + at + kMarker.size());
    }
    return -1;
}

std::optional<int> SysopConsole::WaitExit(std::chrono::milliseconds patience) {
    ReadFor(patience, [&] {
        if (exitCode || exitSignal) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exitSignal = WTERMSIG(status);
        return true;
    });
    Drain(10ms);
    return exitCode;
}

bool SysopConsole::TerminalRestored() const {
    struct termios now {};
    if (tcgetattr(slave, &now) != 0) return false;
    return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
           now.c_oflag == original.c_oflag;
}

}  // namespace frundak::e2e
