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

namespace frundak::console {
namespace {

// Runs the check in a child with the open-file limits given; its verdict comes back as text.
std::string InChild(rlim_t soft, rlim_t hard, int nodes, rlim_t* softAfter) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        rlimit limit{soft, hard};
        std::string verdict;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            verdict = "setrlimit failed";
        } else {
            std::vector<std::string> raised;
            verdict = FitBoardLimits(nodes, 0, &raised);
            getrlimit(RLIMIT_NOFILE, &limit);
            verdict =
                std::to_string(limit.rlim_cur) + "|" + verdict + "|" + (raised.empty() ? "" : raised[0]);
        }
        (void)!write(pipeFds[1], verdict.data(), verdict.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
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
