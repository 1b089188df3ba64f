#include "functions/rz_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace frundak::console::testing {
namespace {

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

RzPeer::RzPeer(const std::filesystem::path& folder) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        if (chdir(folder.c_str()) == 0) execlp("rz", "rz", "-b", "-y", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
}

RzPeer::~RzPeer() {
    if (in >= 0) close(in);
    close(out);
    if (pid > 0 && !status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

void RzPeer::Send(std::string_view bytes) {
    while (!bytes.empty() && in >= 0) {
        ssize_t written = write(in, bytes.data(), bytes.size());
        if (written <= 0) return;  // rz is gone; the sender finds out by itself
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string RzPeer::Receive(std::chrono::milliseconds timeout) {
    pollfd fd = {out, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return "";
    char buffer[8192];
    ssize_t count = read(out, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

std::optional<int> RzPeer::Exited() {
    int raw = 0;
    if (!status && waitpid(pid, &raw, WNOHANG) == pid) status = ExitCode(raw);
    return status;
}

int RzPeer::Wait() {
    if (in >= 0) close(in);
    in = -1;
    int raw = 0;
    if (!status && waitpid(pid, &raw, 0) == pid) status = ExitCode(raw);
    return status.value_or(-1);
}

std::string TransferPayload() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    }
    bytes.append(5000, '\xFF');
    std::mt19937 random(7);
    for (int i = 0; i < 150000; ++i) bytes += static_cast<char>(random() & 0xFF);
    bytes.append("\r\n\r\0\x18\x18\x18\x18\x18", 10);
    return bytes;
}

}  // namespace frundak::console::testing
