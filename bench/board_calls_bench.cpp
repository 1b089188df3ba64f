// The board under many calls: 1000 calls one after another (each caller says goodbye and waits for the
// node to hang up) and 1000 connect-and-close, through board_driver with the stand-in node. It reports
// how many callers got a node and how many heard busy, and the board's open descriptors, child processes
// and resident memory before and after: nothing may be left behind.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "board_harness.h"
#include "temp_folder.h"

namespace {

using namespace frundak::board_test;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

void Report(const char* when, const ProcessFigures& figures) {
    std::printf("  %-34s %3d descriptors, %2d child processes, %6ld kB resident\n", when, figures.descriptors,
                figures.children, figures.rssKb);
}

// The board once every node has ended and every refused caller is let go (up to a few seconds): no
// child, and no more descriptors than it had after its first call.
ProcessFigures Settled(BoardProcess& board, int descriptors) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    ProcessFigures figures = MeasureProcess(board.Pid());
    while ((figures.children > 0 || figures.descriptors > descriptors) && Clock::now() < deadline) {
        board.WaitForOutput("\n\n", std::chrono::milliseconds(20));  // reads while it waits
        figures = MeasureProcess(board.Pid());
    }
    board.ReadAvailable();
    return figures;
}

double Run(const char* name, BoardProcess& board, bool converse, int descriptors) {
    const std::size_t servedBefore = Count(board.Output(), ": call from ");
    const std::size_t busyBefore = Count(board.Output(), "every node is busy");
    const Clock::time_point start = Clock::now();
    int unserved = 0;
    for (int call = 0; call < kCalls; ++call) {
        LineCaller caller(board.Port());
        if (converse) {
            if (!caller.WaitFor("ready")) ++unserved;
            caller.Send("bye");
            caller.WaitClosed();
        }
        if (call % 50 == 0) board.ReadAvailable();  // the board's log never fills its pipe
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Settled(board, descriptors);
    std::printf("%s: %d in %.2f s (%.2f ms each): %zu given a node, %zu told busy, %d without an answer\n",
                name, kCalls, seconds, seconds * 1000 / kCalls,
                Count(board.Output(), ": call from ") - servedBefore,
                Count(board.Output(), "every node is busy") - busyBefore, unserved);
    return seconds;
}

}  // namespace

int main() {
    frundak::e2e::TempFolder data{"frundak-board"};
    BoardSetup setup;
    setup.data = data.String();
    setup.nodes = 4;
    BoardProcess board(setup);
    if (board.Port() == 0) {
        std::fprintf(stderr, "the board did not start:\n%s", board.Output().c_str());
        return 1;
    }
    board.WaitForOutput("The board is up");
    const ProcessFigures atStart = MeasureProcess(board.Pid());
    {
        LineCaller warmUp(board.Port());
        warmUp.WaitFor("ready");
    }
    const ProcessFigures warm = Settled(board, atStart.descriptors);

    Run("calls one after another", board, true, warm.descriptors);
    const ProcessFigures afterCalls = Settled(board, warm.descriptors);
    Run("connect-and-close", board, false, warm.descriptors);
    const ProcessFigures afterFlood = Settled(board, warm.descriptors);

    std::printf("the board (4 nodes):\n");
    Report("at start", atStart);
    Report("after one call", warm);
    Report("after 1000 calls one after another", afterCalls);
    Report("after 1000 connect-and-close", afterFlood);
    const bool flat = afterFlood.descriptors == warm.descriptors && afterFlood.children == 0;
    std::printf("%s\n", flat ? "nothing left behind" : "LEFT BEHIND: descriptors or processes differ");
    return flat ? 0 : 1;
}
