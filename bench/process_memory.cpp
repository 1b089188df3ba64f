// What each process of a board carries: frundak-host as a board with every way in (telnet, --ssh,
// --web with the sysop's page and a sysop logged in), the real plug-in in every node, N callers of each
// kind at the name prompt at once. For each kind of process, its own memory (USS: Private_Clean +
// Private_Dirty of /proc/PID/smaps_rollup; with several of a kind running, a library's clean pages are
// shared and only what each process wrote counts):
//   - a telnet node (target at most 0.7 MB), an SSH node (1.3 MB), a web node (0.8 MB): the median of N
//   - the board with every way in (1.5 MB), after the page's files were asked for and a sysop logged in
// and of one process of each kind what makes it up: the private kB of each mapping (a library's
// relocated and written pages, the heap, anonymous memory, the stack), the largest first.
// Run: process_memory [callers of each kind (8)] [mappings shown (12)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "headless_board.h"
#include "host_process.h"
#include "proc_figures.h"
#include "ssh_caller.h"
#include "telnet_client.h"
#include "web_caller.h"

namespace {

using namespace frundak::e2e;

constexpr char kSysop[] = "bench";
constexpr char kPassword[] = "a bench password";
constexpr char kPrompt[] = "What is your name?";

struct Failure {
    std::string what;
};

int PortAfter(const std::string& log, const std::string& label) {
    const std::regex line(label + " on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    return std::regex_search(log, match, line) ? std::stoi(match[1]) : 0;
}

std::vector<pid_t> NodePids(const std::string& log, const std::string& kind) {
    const std::regex line("Node [0-9]+: " + kind + " from [^(]*\\(pid ([0-9]+)\\)");
    std::vector<pid_t> pids;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        pids.push_back(static_cast<pid_t>(std::stoi((*it)[1])));
    return pids;
}

// The private kB of each mapping of the process, by the file it maps (its name only) or its kind.
std::map<std::string, long> PrivateByMapping(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> kb;
    std::string line;
    std::string name;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (!first.empty() && first.back() == ':') {
            if (first == "Private_Clean:" || first == "Private_Dirty:") {
                long value = 0;
                fields >> value;
                kb[name] += value;
            }
            continue;
        }
        // A mapping's head: range, permissions, offset, device, inode, and the path or kind.
        std::string skip;
        fields >> skip >> skip >> skip >> skip;
        std::string path;
        std::getline(fields, path);
        path.erase(0, path.find_first_not_of(' '));
        if (path.empty()) {
            name = "[anonymous]";
        } else if (path.front() == '[') {
            name = path;
        } else {
            name = path.substr(path.rfind('/') + 1);
        }
    }
    return kb;
}

void ShowMappings(const char* what, pid_t pid, std::size_t shown) {
    std::vector<std::pair<long, std::string>> rows;
    long total = 0;
    for (const auto& [name, kb] : PrivateByMapping(pid)) {
        total += kb;
        if (kb > 0) rows.emplace_back(kb, name);
    }
    std::sort(rows.rbegin(), rows.rend());
    std::printf("  %s (pid %d), %ld kB of its own:\n", what, static_cast<int>(pid), total);
    long rest = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < shown) {
            std::printf("    %6ld kB  %s\n", rows[i].first, rows[i].second.c_str());
        } else {
            rest += rows[i].first;
        }
    }
    if (rest > 0) std::printf("    %6ld kB  the rest (%zu mappings)\n", rest, rows.size() - shown);
}

long Median(std::vector<long> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One request on a connection of its own; the answer's status line, or "" when none came.
std::string HttpRequest(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        timeval patience{30, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char buffer[16384];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// Every file of the caller's page and of the sysop's page.
constexpr const char* kPageFiles[] = {"/",
                                      "/page.js",
                                      "/page.css",
                                      "/xterm/xterm.js",
                                      "/xterm/xterm.css",
                                      "/xterm/addon-fit.js",
                                      "/xterm/addon-webgl.js",
                                      "/font/vt323.woff2",
                                      "/favicon.ico",
                                      "/sysop",
                                      "/sysop/sysop.js",
                                      "/sysop/sysop.css",
                                      "/sysop/sw.js",
                                      "/sysop/manifest.webmanifest",
                                      "/sysop/icon.png",
                                      "/sysop/xterm/xterm.js",
                                      "/sysop/xterm/xterm.css",
                                      "/sysop/xterm/addon-fit.js",
                                      "/sysop/xterm/addon-webgl.js",
                                      "/sysop/font/vt323.woff2"};

void AskForEveryFile(int port) {
    for (const char* path : kPageFiles) {
        HttpRequest(port,
                    std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
}

std::string LogIn(int port) {
    const std::string body = std::string("name=") + kSysop + "&password=a+bench+password";
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    return HttpRequest(port, "POST /sysop/api/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nOrigin: " + origin +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

void MakeSysop(const NodeFolders& folders) {
    const std::string command = "printf '%s\\n' '" + std::string(kPassword) + "' | '" + HostProgram() +
                                "' --config '" + folders.config + "' --data '" + folders.data +
                                "' sysop-passwd " + kSysop + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw Failure{"sysop-passwd failed"};
}

void Figures(std::size_t callers, std::size_t shown) {
    NodeFolders folders;
    MakeSysop(folders);
    HeadlessBoard board(folders,
                        folders.HostArgs({"--nodes", std::to_string(3 * callers + 2), "--ssh", "127.0.0.1:0",
                                          "--web", "127.0.0.1:0", "--idle-login", "0", "--idle", "0"}));
    const int telnetPort = board.Port();
    if (telnetPort == 0) throw Failure{"the board did not start\n" + folders.Log()};
    const std::string start = folders.Log();
    const int sshPort = PortAfter(start, "SSH");
    const int webPort = PortAfter(start, "web callers");
    if (sshPort == 0 || webPort == 0) throw Failure{"no SSH or web port in the log\n" + start};

    std::vector<std::unique_ptr<CallerTerminal>> telnet;
    std::vector<std::unique_ptr<SshCaller>> ssh;
    std::vector<std::unique_ptr<WebCaller>> web;
    // One of each at a time: the board lets only a few SSH calls from one address log in at once.
    for (std::size_t i = 0; i < callers; ++i) {
        telnet.push_back(std::make_unique<CallerTerminal>(telnetPort));
        ssh.push_back(std::make_unique<SshCaller>(sshPort));
        web.push_back(std::make_unique<WebCaller>(webPort));
        if (!telnet.back()->WaitFor(kPrompt) || !ssh.back()->WaitFor(kPrompt) ||
            !web.back()->WaitFor(kPrompt))
            throw Failure{"a caller saw no name prompt\n" + folders.Log()};
    }
    AskForEveryFile(webPort);
    const long boardBeforeLogin = UniqueKb(board.Pid());
    const std::string login = LogIn(webPort);
    if (login.find(" 200 ") == std::string::npos) throw Failure{"the sysop's login: " + login};
    AskForEveryFile(webPort);

    const std::string log = folders.Log();
    const std::vector<pid_t> telnetPids = NodePids(log, "call");
    const std::vector<pid_t> sshPids = NodePids(log, "SSH call");
    const std::vector<pid_t> webPids = NodePids(log, "web call");
    if (telnetPids.size() != callers || sshPids.size() != callers || webPids.size() != callers)
        throw Failure{"the log names too few nodes\n" + log};
    const auto uss = [](const std::vector<pid_t>& pids) {
        std::vector<long> kb;
        for (pid_t pid : pids) kb.push_back(UniqueKb(pid));
        return kb;
    };
    const auto row = [](const char* what, const std::vector<long>& kb, double target) {
        std::printf("%-34s median %5ld kB  (least %ld, most %ld; %.2f MB, target <= %.1f MB)\n", what,
                    Median(kb), *std::min_element(kb.begin(), kb.end()),
                    *std::max_element(kb.begin(), kb.end()), static_cast<double>(Median(kb)) / 1024, target);
    };
    std::printf("own memory (USS), %zu callers of each kind at the name prompt:\n", callers);
    row("a telnet node", uss(telnetPids), 0.7);
    row("an SSH node", uss(sshPids), 1.3);
    row("a web node", uss(webPids), 0.8);
    const long boardKb = UniqueKb(board.Pid());
    std::printf("%-34s %12ld kB  (%.2f MB, target <= 1.5 MB)\n", "the board, every way in, a login", boardKb,
                static_cast<double>(boardKb) / 1024);
    std::printf("%-34s %12ld kB\n", "  of which before the login", boardBeforeLogin);
    std::printf("what makes it up, private kB by mapping:\n");
    ShowMappings("a telnet node", telnetPids.front(), shown);
    ShowMappings("an SSH node", sshPids.front(), shown);
    ShowMappings("a web node", webPids.front(), shown);
    ShowMappings("the board", board.Pid(), shown);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t callers = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    const std::size_t shown = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 12;
    if (callers == 0) {
        std::fprintf(stderr, "usage: process_memory [callers of each kind (8)] [mappings shown (12)]\n");
        return 2;
    }
    try {
        Figures(callers, shown);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "process_memory: %s\n", failure.what.c_str());
        return 1;
    }
    return 0;
}
