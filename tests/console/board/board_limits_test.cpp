// The system's limits a board of many nodes needs: raised to the hard limit where that is enough,
// refused with the reason where it is not. Each case runs in a child process, whose limits it may
// lower for good.
#include "board/board_limits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "child_process.h"

namespace frundak::console {
namespace {

// Runs the check in a child with the open-file limits given; its verdict comes back as text.
std::string InChild(rlim_t soft, rlim_t hard, int nodes, rlim_t* softAfter) {
    const std::string text = e2e::TextFromChild([&] {
        rlimit limit{soft, hard};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
        std::vector<std::string> raised;
        const std::string verdict = FitBoardLimits(nodes, 0, &raised);
        getrlimit(RLIMIT_NOFILE, &limit);
        return std::to_string(limit.rlim_cur) + "|" + verdict + "|" + (raised.empty() ? "" : raised[0]);
    });
    *softAfter = std::strtoul(text.c_str(), nullptr, 10);
    return text.substr(text.find('|') + 1);
}

TEST(BoardLimits, RaisesTheSoftLimitToTheHardOneWhenThatIsEnough) {
    rlim_t soft = 0;
    const std::string verdict = InChild(256, 4096, 1000, &soft);
    EXPECT_EQ(soft, 4096u) << verdict;
    EXPECT_EQ(verdict.substr(0, 1), "|") << "no error: " << verdict;
    EXPECT_NE(verdict.find("Raised the soft limit of open files (RLIMIT_NOFILE) from 256 to 4096"),
              std::string::npos)
        << verdict;
}

TEST(BoardLimits, RefusesWithTheReasonWhenTheHardLimitIsTooLow) {
    rlim_t soft = 0;
    const std::string verdict = InChild(256, 512, 1000, &soft);
    EXPECT_NE(
        verdict.find("the system allows 512 open files (RLIMIT_NOFILE hard limit) and the board needs " +
                     std::to_string(NeedsOf(1000, 0).descriptors)),
        std::string::npos)
        << verdict;
}

TEST(BoardLimits, LeavesALimitThatIsEnoughAlone) {
    rlim_t soft = 0;
    const std::string verdict = InChild(2048, 4096, 4, &soft);
    EXPECT_EQ(soft, 2048u);
    EXPECT_EQ(verdict, "|");
}

}  // namespace
}  // namespace frundak::console
