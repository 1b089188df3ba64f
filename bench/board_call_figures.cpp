// The real board under many calls one after another: frundak-host without a terminal, the plug-in in
// every node, each caller a telnet client that connects, reads the name prompt and hangs up. It reports
// the time a call takes and the board's open descriptors, resident memory and child processes before
// and after, and the node sockets left in the run folder: nothing may be left behind.
// Run: board_call_figures [calls (10000)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "headless_board.h"
#include "host_process.h"
#include "proc_figures.h"
#include "telnet_client.h"

namespace {

using namespace frundak::e2e;
using Clock = std::chrono::steady_clock;

struct Figures {
    int descriptors = 0;
    long rssKb = 0;
    std::size_t children = 0;
    int sockets = 0;  // node sockets in the run folder
};

int NodeSockets(const std::string& runFolder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runFolder, error)) {
        if (entry.path().extension() == ".sock") ++count;
    }
    return count;
}

Figures Measure(pid_t board, const std::string& runFolder) {
    return Figures{OpenDescriptors(board), ResidentKb(board), ChildrenOf(board).size(),
                   NodeSockets(runFolder)};
}

// The board once its last node has ended (up to a few seconds).
Figures Settled(pid_t board, const std::string& runFolder) {
    const auto deadline = Clock::now() + 10s;
    Figures figures = Measure(board, runFolder);
    while ((figures.children > 0 || figures.sockets > 0) && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        figures = Measure(board, runFolder);
    }
    return figures;
}

void Report(const char* when, const Figures& figures) {
    std::printf("  %-22s %3d descriptors, %6ld kB resident, %zu child processes, %d node sockets\n", when,
                figures.descriptors, figures.rssKb, figures.children, figures.sockets);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

bool OneCall(int port) {
    CallerTerminal caller(port);
    return caller.WaitFor("What is your name?");
}  // the caller hangs up here

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    NodeFolders folders;
    const std::string runFolder = folders.data + "/run";
    HeadlessBoard board(folders, {"--nodes", "4"});
    const int port = board.Port();
    if (port <= 0) {
        std::fprintf(stderr, "board_call_figures: the board did not start\n%s%s", board.Output().c_str(),
                     folders.Log().c_str());
        return 1;
    }
    const Figures atStart = Measure(board.Pid(), runFolder);
    OneCall(port);
    const Figures warm = Settled(board.Pid(), runFolder);

    int unanswered = 0;
    const Clock::time_point start = Clock::now();
    for (int call = 0; call < calls; ++call) {
        if (!OneCall(port)) ++unanswered;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Figures after = Settled(board.Pid(), runFolder);
    const std::string log = folders.Log();

    std::printf(
        "%d calls one after another in %.1f s (%.2f ms each): %zu given a node, %zu ended, %zu told "
        "busy, %d without a name prompt\n",
        calls, seconds, seconds * 1000 / calls, Count(log, ": call from ") - 1, Count(log, " ended: ") - 1,
        Count(log, "every node is busy"), unanswered);
    std::printf("the board (4 nodes):\n");
    Report("at start", atStart);
    Report("after one call", warm);
    Report("after all the calls", after);
    const bool flat = after.descriptors == warm.descriptors && after.children == 0 && after.sockets == 0;
    std::printf("%s; resident memory %+ld kB since the first call\n",
                flat ? "nothing left behind" : "LEFT BEHIND: descriptors, processes or sockets",
                after.rssKb - warm.rssKb);
    return flat && unanswered == 0 ? 0 : 1;
}
