#include "push_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "push/base64url.h"

extern char** environ;

namespace frundak::console::push::testing {
namespace {

Fields Split(const std::string& line) {
    Fields fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(start, end - start);
        const std::size_t equals = field.find('=');
        if (equals != std::string::npos) fields[field.substr(0, equals)] = field.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

}  // namespace

PushServiceStandIn::PushServiceStandIn() {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* args[] = {FRUNDAK_PUSH_PYTHON, FRUNDAK_PUSH_SERVICE, nullptr};
    const int failed =
        posix_spawn(&pid, FRUNDAK_PUSH_PYTHON, &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input = in[1];
    output = out[0];
    if (failed != 0) throw std::runtime_error("cannot start the push service stand-in");
    const std::optional<std::string> first = ReadLine(std::chrono::seconds(30));
    if (!first) throw std::runtime_error("the push service stand-in did not start");
    const Fields fields = Split(*first);
    port = std::stoi(fields.at("port"));
    p256dh = FromBase64Url(fields.at("p256dh")).value();
    auth = FromBase64Url(fields.at("auth")).value();
}

PushServiceStandIn::~PushServiceStandIn() {
    close(input);
    close(output);
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string PushServiceStandIn::Endpoint(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/push/" + name;
}

std::optional<Fields> PushServiceStandIn::NextRequest(std::chrono::milliseconds wait) {
    const std::optional<std::string> line = ReadLine(wait);
    if (!line) return std::nullopt;
    return Split(*line);
}

std::optional<std::string> PushServiceStandIn::ReadLine(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (bool first = true;; first = false) {
        const std::size_t newline = buffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered.substr(0, newline);
            buffered.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !first) return std::nullopt;  // a wait of nothing still reads what came
        pollfd entry{output, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) continue;
        char chunk[4096];
        const ssize_t count = read(output, chunk, sizeof chunk);
        if (count <= 0) return std::nullopt;
        buffered.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace frundak::console::push::testing
