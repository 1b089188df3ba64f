#include "headless_board.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kStartMarker = " on 127.0.0.1:";
constexpr std::string_view kStartLine = "Board started with ";
constexpr std::string_view kUpLine = "The board is up with ";  // its last line before it takes callers
constexpr auto kLookAgain = 5ms;

}  // namespace

HeadlessBoard::HeadlessBoard(const NodeFolders& made, const std::vector<std::string>& extra,
                             const std::string& programValue)
    : folders(made), outputFile(made.data + "/board.out") {
    const std::string program = programValue.empty() ? HostProgram() : programValue;
    std::vector<std::string> argvText = {program};
    for (const std::string& arg : folders.HostArgs(extra)) argvText.push_back(arg);
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setsid();  // no controlling terminal, as under systemd
        std::vector<char*> argv;
        for (std::string& arg : argvText) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

HeadlessBoard::~HeadlessBoard() {
    if (status || pid <= 0) return;
    if (!Stop(3s)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int HeadlessBoard::Port(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const std::string log = folders.Log();
        const std::size_t line = log.rfind(kStartLine);
        if (line != std::string::npos && log.find(kUpLine, line) != std::string::npos) {
            const std::size_t at = log.find(kStartMarker, line);
            if (at != std::string::npos) return std::atoi(log.c_str() + at + kStartMarker.size());
        }
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = raw;
            return 0;
        }
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(kLookAgain);
    }
}

std::string HeadlessBoard::Output() const {
    std::ifstream file(outputFile, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<int> HeadlessBoard::Stop(std::chrono::milliseconds patience) {
    if (status) return status;
    kill(pid, SIGTERM);
    return WaitExit(patience);
}

std::optional<int> HeadlessBoard::WaitExit(std::chrono::milliseconds patience) {
    if (status) return status;
    const auto deadline = Clock::now() + patience;
    for (;;) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = raw;
            return status;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kLookAgain);
    }
}

}  // namespace frundak::e2e
