#include "headless_board.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "child_process.h"

namespace frundak::e2e {
namespace {

constexpr std::string_view kStartMarker = " on 127.0.0.1:";
constexpr std::string_view kStartLine = "Board started with ";
constexpr std::string_view kUpLine = "The board is up with ";  // its last line before it takes callers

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
    int port = 0;
    Eventually(
        [&] {
            const std::string log = folders.Log();
            const std::size_t line = log.rfind(kStartLine);
            if (line != std::string::npos && log.find(kUpLine, line) != std::string::npos) {
                const std::size_t at = log.find(kStartMarker, line);
                if (at != std::string::npos) port = std::atoi(log.c_str() + at + kStartMarker.size());
            }
            int raw = 0;
            if (port == 0 && waitpid(pid, &raw, WNOHANG) == pid) status = raw;
            return port != 0 || status.has_value();
        },
        patience);
    return port;
}

std::string HeadlessBoard::Output() const { return ReadFile(outputFile); }

std::optional<int> HeadlessBoard::Stop(std::chrono::milliseconds patience) {
    if (status) return status;
    kill(pid, SIGTERM);
    return WaitExit(patience);
}

std::optional<int> HeadlessBoard::WaitExit(std::chrono::milliseconds patience) {
    if (!status) status = ReapWithin(pid, patience);
    return status;
}

}  // namespace frundak::e2e
