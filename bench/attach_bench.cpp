// Attaching to a node: from the key that attaches to the node's present screen drawn on the terminal.
// A fake node (the node's end of the link, in a thread of its own, its sysop screen full of coloured
// text) and the console's state machine on a real Unix socket; the terminal is /dev/null. Prints the
// median, the 99th percentile and the worst of many attaches.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "io/loop.h"
#include "link/link_server.h"
#include "sysop/console_core.h"

namespace {

using namespace frundak::console;
using Clock = std::chrono::steady_clock;

constexpr int kAttaches = 500;
constexpr int kNode = 1;

// Every cell a glyph of its own and most cells a colour change: the most a paint can carry.
std::string BusyScreen() {
    std::string dos = "\x0c";
    for (int row = 1; row <= link::kScreenRows; ++row) {
        dos += "\x1b[" + std::to_string(row) + ";1H";
        for (int column = 1; column <= link::kScreenColumns - (row == link::kScreenRows ? 1 : 0); ++column) {
            dos += "\x1b[" + std::string((row + column) % 2 ? "1;" : "0;") + std::to_string(30 + column % 8) +
                   ";" + std::to_string(40 + row % 8) + "m";
            dos += static_cast<char>(0xB0 + (row * column) % 40);
        }
    }
    return dos;
}

void ServeNode(const std::string& run, std::atomic<bool>& ready, std::atomic<bool>& stop) {
    link::LinkServer node(run, kNode, {});
    node.SetCaller({"Anna", "192.0.2.7:4411", Charset::Cp437, link::LinkClock::now(), true});
    node.SetState(link::NodeState::Chat);
    node.Output(BusyScreen());
    ready = true;
    io::Loop loop;
    loop.Add(node);
    while (!stop) loop.Turn(std::chrono::milliseconds(20));
    loop.Remove(node);
}

int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

void SendFrames(sysop::ConsoleCore& core, int fd) {
    for (const sysop::OutgoingFrame& frame : core.TakeFrames()) {
        if (send(fd, frame.bytes.data(), frame.bytes.size(), MSG_NOSIGNAL) < 0) std::perror("send");
    }
}

// Reads the node's frames into the console until a Screen message was drawn; the paint's size, 0 when
// none came.
std::size_t UntilPainted(sysop::ConsoleCore& core, int fd, link::FrameDecoder& decoder, int terminal) {
    char buffer[65536];
    std::vector<link::Message> messages;
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 2000) <= 0) return 0;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return 0;
        messages.clear();
        decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), messages);
        std::size_t painted = 0;
        for (const link::Message& message : messages) {
            core.NodeMessage(kNode, message, Clock::now());
            if (const auto* screen = std::get_if<link::Screen>(&message))
                painted = screen->terminalBytes.size();
        }
        const std::string bytes = core.TakeTerminal();
        if (write(terminal, bytes.data(), bytes.size()) < 0) std::perror("write");
        if (painted != 0) return painted;
    }
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "frundak-attach-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    const std::string run = folder + "/run";
    std::atomic<bool> ready = false, stop = false;
    std::thread node(ServeNode, run, std::ref(ready), std::ref(stop));
    while (!ready) std::this_thread::yield();

    const int fd = Connect(link::SocketPath(run, kNode));
    const int terminal = open("/dev/null", O_WRONLY | O_CLOEXEC);
    sysop::ConsoleCore core(0, true);
    link::FrameDecoder decoder;
    core.NodeConnected(kNode, Clock::now());
    core.Start(Clock::now());
    (void)core.TakeTerminal();

    std::vector<double> micros;
    std::size_t paintBytes = 0;
    for (int i = 0; i < kAttaches && fd >= 0; ++i) {
        const auto start = Clock::now();
        core.TerminalInput("1", start);
        SendFrames(core, fd);
        paintBytes = UntilPainted(core, fd, decoder, terminal);
        if (paintBytes == 0) break;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        core.TerminalInput("\x1d", Clock::now());
        SendFrames(core, fd);
        (void)core.TakeTerminal();
    }
    stop = true;
    node.join();
    close(fd);
    close(terminal);
    std::filesystem::remove_all(folder);

    if (micros.size() != static_cast<std::size_t>(kAttaches)) {
        std::fprintf(stderr, "attach failed after %zu attaches\n", micros.size());
        return 1;
    }
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p99 = micros[micros.size() * 99 / 100];
    std::printf(
        "attach to present screen drawn: median %.0f us, p99 %.0f us, worst %.0f us (%d attaches, %zu bytes "
        "painted)\n",
        median, p99, micros.back(), kAttaches, paintBytes);
    std::printf("target under 20 ms: %s\n", micros.back() < 20000 ? "met" : "missed");
    return micros.back() < 20000 ? 0 : 1;
}
