// Whole-process figures of frundak-host with the real plug-in, the board's console on a pseudo-terminal
// and a caller on a loopback telnet line (CPU, writes and memory are the node's, the process of the call):
//   - the bytes the caller gets from the connect to the chat screen, per typed key, and for the exit;
//     the bytes the sysop's console writes to its terminal per key the caller typed
//   - CPU used by an idle chat over 10 s (target: under 1% of a core), and the node's wake-ups meanwhile
//   - the node's wake-ups a second while the caller types 5 keys a second (target: at most 25)
//   - the caller's keystroke-to-echo latency in font mode 1 (target: p99 under 1 ms)
//   - a 20,000-character paste from the caller, with nothing lost
//   - the host's peak memory with the plug-in loaded (target: under 10 MB)
//   - a 1 MiB paste and a 1 MiB NUL flood, each with the sysop's Alt-H right after it: how long until
//     the line is dropped, and the node's peak memory
// Run: frundak_host_figures [idle seconds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "proc_figures.h"
#include "telnet_client.h"

namespace {

using namespace frundak::e2e;
using Clock = std::chrono::steady_clock;

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The node process of the board's call: the child whose command line is `frundak-host node ...`.
pid_t NodeOf(pid_t board) {
    for (pid_t child : ChildrenOf(board)) {
        if (ProcFile(child, "cmdline").find(std::string("\0node\0", 6)) != std::string::npos) return child;
    }
    return -1;
}

long ProcNumber(pid_t pid, const char* file, const std::string& key) {
    std::istringstream lines(ProcFile(pid, file));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

void Require(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "frundak_host_figures: " << what << " did not happen\n";
        std::exit(1);
    }
}

// A caller at the menu who pages, and the sysop who takes the chat.
void StartChat(SysopConsole& sysop, CallerTerminal& caller, const std::string& name) {
    Require(caller.WaitFor("What is your name?"), "the name prompt");
    caller.Type(name + "\r");
    Require(caller.WaitFor("Your choice:"), "the menu");
    Require(sysop.WaitFor("Hello, " + name), "the console's attach");  // it follows the call
    sysop.AltKey('c');
    Require(caller.WaitFor("Hi from the sysop"), "the chat");
    caller.Drain();
    sysop.Drain();
}

// Types one key and waits for it to come back; the time in microseconds.
double EchoMicroseconds(CallerTerminal& caller, char key) {
    const std::size_t before = caller.Received().size();
    const auto start = Clock::now();
    caller.Type(std::string(1, key));
    Require(caller.WaitForDataAfter(before, std::string(1, key), 2s), "an echo");
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Types the first quarter of the flood, presses Alt-H and goes on typing the rest while it waits: how
// long until the line drops, and the node's peak memory meanwhile (read until its process is gone).
struct Flood {
    double hangUpMs;
    long peakKb;
};

Flood FloodAndHangUp(SysopConsole& sysop, int port, const std::string& name, const std::string& flood) {
    constexpr std::size_t kPiece = 16 * 1024;
    CallerTerminal caller(port);
    StartChat(sysop, caller, name);
    const pid_t node = NodeOf(sysop.Pid());
    std::size_t typed = flood.size() / 4;
    caller.Type(std::string_view(flood).substr(0, typed));
    Flood result{0, ProcNumber(node, "status", "VmHWM:")};
    const auto hangUp = Clock::now();
    sysop.AltKey('h');
    while (!caller.WaitClosed(5ms)) {  // (a shorter wait may not read at all)
        result.peakKb = std::max(result.peakKb, ProcNumber(node, "status", "VmHWM:"));
        if (typed < flood.size()) {
            caller.Type(std::string_view(flood).substr(typed, kPiece));
            typed += kPiece;
        }
        Require(Clock::now() - hangUp < 10s, "the hang-up after a flood");
    }
    result.hangUpMs = std::chrono::duration<double, std::milli>(Clock::now() - hangUp).count();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
    NodeFolders folders;
    folders.SetIni("delay", "150000");
    SysopConsole sysop(folders.HostArgs({"--spin-ns", "100"}));  // the default pacing
    const int port = sysop.ListenPort();
    Require(port > 0, "the node's start");
    CallerTerminal caller(port);
    StartChat(sysop, caller, "Bench");
    const std::size_t setupBytes = caller.Received().size();
    const pid_t node = NodeOf(sysop.Pid());
    Require(node > 0, "the node process");

    // Idle: the chat loop polls and nobody types.
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const long idleStart = CpuTicks(node);
    const long idleSwitchesStart = ProcNumber(node, "status", "voluntary_ctxt_switches:");
    const auto idleBegan = Clock::now();
    while (Clock::now() - idleBegan < std::chrono::seconds(idleSeconds)) sysop.Drain(200ms);
    const double idleElapsed = std::chrono::duration<double>(Clock::now() - idleBegan).count();
    const double idleCpu = 100.0 * double(CpuTicks(node) - idleStart) / double(ticksPerSecond) / idleElapsed;
    const double idleWakeUps =
        double(ProcNumber(node, "status", "voluntary_ctxt_switches:") - idleSwitchesStart) / idleElapsed;

    // Wake-ups while the caller types 5 keys a second: the node's voluntary context switches, each a
    // return from a wait.
    constexpr int kSlowKeys = 50;
    const long switchesStart = ProcNumber(node, "status", "voluntary_ctxt_switches:");
    const auto slowBegan = Clock::now();
    for (int i = 0; i < kSlowKeys; ++i) {
        caller.Type(std::string(1, static_cast<char>('a' + i % 26)));
        const auto next = slowBegan + 200ms * (i + 1);
        while (Clock::now() < next)
            caller.Drain(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
    }
    const double slowSeconds = std::chrono::duration<double>(Clock::now() - slowBegan).count();
    const double wakeUps =
        double(ProcNumber(node, "status", "voluntary_ctxt_switches:") - switchesStart) / slowSeconds;
    caller.Type("\r");
    caller.Drain(50ms);
    sysop.Drain(50ms);

    // Latency and writes: letters in words, an Enter now and then (not timed) so no line wraps.
    const std::size_t typingStart = caller.Received().size();
    const std::size_t sysopTypingStart = sysop.Output().size();
    std::vector<double> latencies;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    int typed = 0;
    for (int i = 0; i < 2000; ++i) {
        if (i % 60 == 59) {
            caller.Type("\r");
            caller.Drain(20ms);
            sysop.Drain(5ms);
            ++typed;
            continue;
        }
        latencies.push_back(EchoMicroseconds(caller, letters[static_cast<std::size_t>(i) % letters.size()]));
        sysop.Drain(0ms);
        ++typed;
    }
    caller.Drain(50ms);
    sysop.Drain(50ms);
    const std::size_t typingBytes = caller.Received().size() - typingStart;
    const std::size_t sysopTypingBytes = sysop.Output().size() - sysopTypingStart;
    const long peakKb = ProcNumber(node, "status", "VmHWM:");
    std::sort(latencies.begin(), latencies.end());
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[latencies.size() * 99 / 100];

    // A paste of 20,000 characters in one go, then the call's end says how many keys the node took.
    const std::size_t exitStart = caller.Received().size();
    sysop.Type("\x1b");
    Require(caller.WaitFor("Your choice:"), "the end of the first chat");
    const std::size_t exitBytes = caller.Received().size() - exitStart;
    caller.Type("g");
    Require(caller.WaitClosed(), "the goodbye");
    Require(sysop.WaitFor("Waiting for a caller"), "the node's return");
    CallerTerminal paster(port);
    StartChat(sysop, paster, "Paste");
    constexpr char kLastWord[] = " lastwordqz";
    std::string paste;
    while (paste.size() < 20000) paste += "pasted words of text ";
    paste.resize(20000 - (sizeof kLastWord - 1));
    paste += kLastWord;
    const auto pasteStart = Clock::now();
    paster.Type(paste);
    // The last word shows once every key before it was taken.
    if (!paster.WaitFor("lastwordqz", 60s)) {
        std::cerr << paster.Screen().Text() << "\n" << sysop.Screen().Text() << "\n" << folders.Log();
        Require(false, "the paste's echo");
    }
    paster.Drain(300ms);
    const double pasteSeconds = std::chrono::duration<double>(Clock::now() - pasteStart).count();
    sysop.Type("\x1b");
    Require(paster.WaitFor("Your choice:"), "the end of the paste chat");
    paster.Type("g");
    Require(paster.WaitClosed(), "the second goodbye");
    Require(sysop.WaitFor("Waiting for a caller"), "the node's second return");
    const std::string log = folders.Log();
    const std::size_t ended = log.rfind("Call from Paste");
    const std::string pasteKeys = "20007 keys typed";  // the name and Enter, the paste, G
    const bool nothingLost = ended != std::string::npos && log.find(pasteKeys, ended) != std::string::npos;

    // A 1 MiB paste, and a 1 MiB flood of NUL bytes (telnet's padding, no key at all), each with the
    // sysop's Alt-H while the node works through it.
    const Flood paste1MiB = FloodAndHangUp(sysop, port, "Flood", std::string(1 << 20, 'f'));
    Require(sysop.WaitFor("Waiting for a caller"), "the node's return after the paste");
    const Flood nuls = FloodAndHangUp(sysop, port, "Nuls", std::string(1 << 20, '\0'));

    std::printf(
        "bytes to the caller: %zu from the connect to the chat screen, %.1f a typed key (style 1),\n"
        "  %zu for the exit animation\n",
        setupBytes, double(typingBytes) / typed, exitBytes);
    std::printf(
        "bytes to the sysop's terminal: %.1f a key the caller typed (style 1; target 1.5 x the caller's)\n",
        double(sysopTypingBytes) / typed);
    std::printf("Alt-H after a 1 MiB paste: the line dropped in %.0f ms (target 100 ms), node peak %.1f MB\n",
                paste1MiB.hangUpMs, double(paste1MiB.peakKb) / 1024);
    std::printf("Alt-H after a 1 MiB NUL flood: the line dropped in %.0f ms, node peak %.1f MB\n",
                nuls.hangUpMs, double(nuls.peakKb) / 1024);
    std::printf("typing 5 keys a second: %.1f wake-ups a second (target at most 25)\n", wakeUps);
    std::printf("idle chat CPU over %d s: %.2f%% of a core (target < 1%%), %.1f wake-ups a second\n",
                idleSeconds, idleCpu, idleWakeUps);
    std::printf("keystroke to echo, %zu keys: p50 %.0f us, p99 %.0f us (target p99 < 1000 us)\n",
                latencies.size(), p50, p99);
    std::printf("paste of 20000 characters: %s, echoed in %.2f s\n",
                nothingLost ? "nothing lost" : "KEYS LOST", pasteSeconds);
    std::printf("peak memory of the node with the plug-in: %.1f MB (target < 10 MB)\n",
                double(peakKb) / 1024);
    sysop.Type("q");
    sysop.WaitExit();
    return nothingLost ? 0 : 1;
}
