// SSH callers on the real board: frundak-host without a terminal, the plug-in in every node, each SSH
// caller a libssh client on loopback (C, so the figures are the node's, not a slow client's).
//   - the handshake: from connect to the name prompt, over many calls one after another (median, p99)
//   - echo: per typed key at the name prompt, an SSH caller and a telnet caller in the same run (p99;
//     target: SSH within 1.5 x telnet)
//   - the memory of each SSH node of its own (USS; target at most 2 MB), and the CPU they use idle
//   - many SSH callers in chat at once, each typing 5 keys a second (echo p99; target under 2 ms)
//   - many SSH calls one after another: the board's descriptors, memory and children before and after
// Run: ssh_figures [chat callers (64)] [calls (1000)]
#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "headless_board.h"
#include "host_process.h"
#include "proc_figures.h"
#include "terminal_screen.h"

namespace {

using namespace frundak::e2e;
using Clock = std::chrono::steady_clock;

constexpr char kLetters[] = "abcdegijkopqrtvwxyz";

// A failure unwinds to main, so that the board and its folders are cleaned up on the way out.
struct Failure {
    std::string what;
};

[[noreturn]] void Fail(const std::string& what, const NodeFolders& folders) {
    throw Failure{what + "\n" + folders.Log()};
}

// One SSH caller: a session with a pty (TERM ansi) and a shell; it answers the cursor request.
class SshLine {
public:
    explicit SshLine(int port) {
        session = ssh_new();
        const int verbosity = SSH_LOG_NOLOG;
        ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session, SSH_OPTIONS_USER, "bench");
        ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        if (ssh_connect(session) != SSH_OK || ssh_userauth_none(session, nullptr) != SSH_AUTH_SUCCESS) return;
        channel = ssh_channel_new(session);
        if (channel == nullptr || ssh_channel_open_session(channel) != SSH_OK ||
            ssh_channel_request_pty_size(channel, "ansi", 80, 25) != SSH_OK ||
            ssh_channel_request_shell(channel) != SSH_OK)
            return;
        ok = true;
    }
    ~SshLine() {
        if (channel != nullptr) {
            ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        ssh_disconnect(session);
        ssh_free(session);
    }
    SshLine(const SshLine&) = delete;
    SshLine& operator=(const SshLine&) = delete;

    bool Ok() const { return ok; }
    int Fd() const { return ssh_get_fd(session); }
    void Type(std::string_view bytes) {
        ssh_channel_write(channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Reads what has come, waiting at most `wait`.
    void Read(std::chrono::milliseconds wait) {
        char buffer[8192];
        const int got =
            ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, static_cast<int>(wait.count()));
        if (got <= 0) return;
        received.append(buffer, static_cast<std::size_t>(got));
        screen.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        if (received.find("\x1b[6n", answered) != std::string::npos) {
            answered = received.size();
            Type("\x1b[1;1R");
        }
    }
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience) {
        const auto end = Clock::now() + patience;
        while (!screen.Contains(text)) {
            if (Clock::now() >= end || !ok) return false;
            Read(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string received;
    TerminalScreen screen{true};

private:
    const bool no = false;
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;
    bool ok = false;
    std::size_t answered = 0;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

int SshPort(const NodeFolders& folders) {
    static const std::regex kLine("SSH on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    const std::string log = folders.Log();
    return std::regex_search(log, match, kLine) ? std::stoi(match[1]) : 0;
}

std::vector<pid_t> SshNodePids(const NodeFolders& folders) {
    static const std::regex kLine("SSH call from [^(]*\\(pid ([0-9]+)\\)");
    std::vector<pid_t> pids;
    const std::string log = folders.Log();
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine); it != std::sregex_iterator(); ++it)
        pids.push_back(static_cast<pid_t>(std::stoi((*it)[1])));
    return pids;
}

// Keys typed one at a time, each timed to its echo, `read` reading what came for up to a wait.
template <typename Line, typename Read>
std::vector<double> EchoTimes(Line& line, Read read, int keys) {
    std::vector<double> micros;
    for (int i = 0; i < keys; ++i) {
        const char key = kLetters[i % (sizeof kLetters - 1)];
        const std::size_t from = line.received.size();
        const auto sent = Clock::now();
        line.Type(std::string(1, key));
        while (line.received.find(key, from) == std::string::npos && Clock::now() - sent < kPatience)
            read(line);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        if (i % 30 == 29)
            line.Type(
                "\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08"
                "\x08\x08\x08\x08\x08\x08\x08");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return micros;
}

// A telnet caller read as raw bytes, with no client library between: it answers the cursor request and
// leaves the node's telnet offers unanswered (the node goes on without them).
struct RawTelnet {
    explicit RawTelnet(int port) : fd(ConnectLoopback(port)) {}
    ~RawTelnet() { close(fd); }
    RawTelnet(const RawTelnet&) = delete;
    RawTelnet& operator=(const RawTelnet&) = delete;

    static int ConnectLoopback(int port) {
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
        const int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return sock;
    }
    void Type(std::string_view bytes) { (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void Read(std::chrono::milliseconds wait) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return;
        char buffer[8192];
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) return;
        received.append(buffer, static_cast<std::size_t>(got));
        if (received.find("\x1b[6n", answered) != std::string::npos) {
            answered = received.size();
            Type("\x1b[1;1R");
        }
    }
    bool WaitFor(std::string_view text) {
        const auto end = Clock::now() + kPatience;
        while (received.find(text) == std::string::npos && Clock::now() < end)
            Read(std::chrono::milliseconds(20));
        return received.find(text) != std::string::npos;
    }

    int fd;
    std::string received;
    std::size_t answered = 0;
};

}  // namespace

int Run(int argc, char** argv);

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "ssh_figures: %s", failure.what.c_str());
        return 1;
    }
}

int Run(int argc, char** argv) {
    const int chatCallers = argc > 1 ? std::atoi(argv[1]) : 64;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 1000;

    NodeFolders folders;
    folders.SetIni("pagelen", "0");
    HeadlessBoard board(folders, {"--nodes", std::to_string(chatCallers + 2), "--ssh", "127.0.0.1:0"});
    const int telnetPort = board.Port();
    const int port = SshPort(folders);
    if (telnetPort == 0 || port == 0) Fail("the board did not start", folders);

    // The handshake, call after call.
    std::vector<double> handshakes;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        SshLine line(port);
        if (!line.Ok() || !line.WaitFor("What is your name?")) Fail("no name prompt over SSH", folders);
        handshakes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("SSH handshake to the name prompt: median %.1f ms, p99 %.1f ms (%zu calls)\n",
                Percentile(handshakes, 0.5), Percentile(handshakes, 0.99), handshakes.size());

    // Echo, SSH beside telnet.
    {
        SshLine ssh(port);
        RawTelnet telnet(telnetPort);
        if (!ssh.WaitFor("What is your name?") || !telnet.WaitFor("your name"))
            Fail("no name prompt", folders);
        const auto sshEcho = EchoTimes(
            ssh, [](SshLine& line) { line.Read(std::chrono::milliseconds(1)); }, 300);
        const auto telnetEcho = EchoTimes(
            telnet, [](RawTelnet& line) { line.Read(std::chrono::milliseconds(1)); }, 300);
        std::printf(
            "echo per key at the name prompt: SSH p50 %.0f us p99 %.0f us, telnet p50 %.0f us p99 %.0f us\n",
            Percentile(sshEcho, 0.5), Percentile(sshEcho, 0.99), Percentile(telnetEcho, 0.5),
            Percentile(telnetEcho, 0.99));
    }

    // Many SSH callers in chat at once.
    {
        std::vector<std::unique_ptr<SshLine>> lines;
        const std::size_t before = SshNodePids(folders).size();
        for (int i = 0; i < chatCallers; ++i) {
            auto line = std::make_unique<SshLine>(port);
            if (!line->Ok() || !line->WaitFor("What is your name?"))
                Fail("no name prompt in the crowd", folders);
            line->Type("Caller" + std::to_string(i) + "\r");
            if (!line->WaitFor("Your choice:")) Fail("no menu", folders);
            line->Type("p");
            if (!line->WaitFor("do you page")) Fail("no page", folders);
            line->Type("a benchmark\r");
            if (!line->WaitFor("Hi from the sysop")) Fail("no chat", folders);
            lines.push_back(std::move(line));
        }
        std::vector<pid_t> pids = SshNodePids(folders);
        pids.erase(pids.begin(), pids.begin() + static_cast<long>(before));
        long most = 0;
        long total = 0;
        for (const pid_t pid : pids) {
            const long kb = UniqueKb(pid);
            most = std::max(most, kb);
            total += kb;
        }
        std::printf("USS per SSH node in chat: mean %ld kB, most %ld kB (%zu nodes)\n",
                    pids.empty() ? 0 : total / static_cast<long>(pids.size()), most, pids.size());
        long ticksBefore = 0;
        for (const pid_t pid : pids) ticksBefore += CpuTicks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        long ticksAfter = 0;
        for (const pid_t pid : pids) ticksAfter += CpuTicks(pid);
        std::printf("idle in chat over 3 s: %.2f%% of a core for the %zu SSH nodes\n",
                    100.0 * static_cast<double>(ticksAfter - ticksBefore) /
                        (3.0 * static_cast<double>(sysconf(_SC_CLK_TCK))),
                    pids.size());
        std::vector<double> echoes;
        for (int round = 0; round < 50; ++round) {  // 10 s at 5 keys a second for each caller
            const auto roundStart = Clock::now();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                SshLine& line = *lines[i];
                const char key = kLetters[(static_cast<std::size_t>(round) + i) % (sizeof kLetters - 1)];
                const std::size_t from = line.received.size();
                const auto sent = Clock::now();
                line.Type(std::string(1, key));
                while (line.received.find(key, from) == std::string::npos && Clock::now() - sent < kPatience)
                    line.Read(std::chrono::milliseconds(1));
                echoes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
                if (round % 40 == 39) line.Type("\r");
            }
            std::this_thread::sleep_until(roundStart + std::chrono::milliseconds(200));
        }
        std::printf("%zu SSH callers in chat, 5 keys a second each: echo p50 %.0f us, p99 %.0f us\n",
                    lines.size(), Percentile(echoes, 0.5), Percentile(echoes, 0.99));
    }

    // Many calls one after another: nothing left behind.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int fdsBefore = OpenDescriptors(board.Pid());
    const long rssBefore = ResidentKb(board.Pid());
    const std::size_t childrenBefore = ChildrenOf(board.Pid()).size();
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        SshLine line(port);
        if (!line.Ok() || !line.WaitFor("What is your name?"))
            Fail("call " + std::to_string(i) + " failed", folders);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf(
        "%d SSH calls one after another in %.1f s: board descriptors %d -> %d, RSS %ld -> %ld kB, "
        "children %zu -> %zu\n",
        calls, seconds, fdsBefore, OpenDescriptors(board.Pid()), rssBefore, ResidentKb(board.Pid()),
        childrenBefore, ChildrenOf(board.Pid()).size());
    return 0;
}
