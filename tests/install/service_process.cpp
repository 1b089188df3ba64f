#include "service_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_process.h"
#include "loopback.h"

namespace frundak::install {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child: the environment, the folder, the program.
[[noreturn]] void Exec(const std::vector<std::string>& command, const Environment& environment,
                       const std::string& folder) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    std::vector<std::string> argv = command;
    std::vector<std::string> envp;
    for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
    if (environment.empty()) {
        execvp(argv[0].c_str(), Pointers(argv).data());
    } else {
        execvpe(argv[0].c_str(), Pointers(argv).data(), Pointers(envp).data());
    }
    _exit(127);
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& command, const Environment& environment,
                         const std::string& folder, std::chrono::milliseconds patience) {
    CommandResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        Exec(command, environment, folder);
    }
    close(out[1]);
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        struct pollfd wait = {out[0], POLLIN, 0};
        if (left <= 0ms || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool OnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream folders(path == nullptr ? "" : path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

PassedSocket::PassedSocket() {
    const e2e::LoopbackSocket socket = e2e::ListenOnLoopback(16);
    fd = socket.fd;
    port = socket.port;
}

PassedSocket::~PassedSocket() { close(fd); }

NotifySocket::NotifySocket(const std::string& socketPath) : path(socketPath) {
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("no notification socket");
}

NotifySocket::~NotifySocket() {
    close(fd);
    unlink(path.c_str());
}

std::optional<std::string> NotifySocket::Receive(std::chrono::milliseconds patience) {
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(patience.count())) != 1) return std::nullopt;
    char buffer[512];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(got));
}

Service::Service(const ServiceStart& start) {
    pid = fork();
    if (pid != 0) return;
    const int devNull = open("/dev/null", O_RDWR);
    const int error = open(start.standardError.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
    Environment environment = start.environment;
    if (start.listenFd >= 0) {
        if (start.listenFd == 3) {
            fcntl(3, F_SETFD, 0);
        } else {
            dup2(start.listenFd, 3);
        }
        environment["LISTEN_FDS"] = "1";
        environment["LISTEN_PID"] = std::to_string(getpid());
    }
    Exec(start.command, environment, start.folder);
}

Service::~Service() {
    if (pid <= 0 || ended) return;
    kill(pid, SIGTERM);
    if (!WaitExit(5s)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::optional<int> Service::WaitExit(std::chrono::milliseconds patience) {
    const std::optional<int> status = e2e::ReapWithin(pid, patience);
    if (!status) return std::nullopt;
    ended = true;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string StreamIdentity(const std::string& path) {
    std::ofstream(path, std::ios::app).flush();
    struct stat status {};
    stat(path.c_str(), &status);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace frundak::install
