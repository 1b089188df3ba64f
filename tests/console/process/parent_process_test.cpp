// Signalling the parent for real: a child signals the process that started it, and once that one has
// died, nothing reaches the process that adopted it (the test itself, as the children's reaper).
#include "process/parent_process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace frundak::console {
namespace {

std::atomic<int> terminations{0};
void CountTermination(int /*signal*/) { ++terminations; }

// Exit status of a child that was signalled: 128 + the signal, or its exit code.
int StatusOf(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ParentProcess, TheLivingParentIsSignalled) {
    const pid_t parent = fork();
    if (parent == 0) {
        if (fork() == 0) {
            const ParentProcess board;
            _exit(board.Signal(SIGTERM) ? 0 : 1);
        }
        pause();  // until the child's SIGTERM ends it
        _exit(9);
    }
    EXPECT_EQ(StatusOf(parent), 128 + SIGTERM);
}

TEST(ParentProcess, ADeadParentsAdopterIsNeverSignalled) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct sigaction count {};
    count.sa_handler = CountTermination;
    struct sigaction before {};
    sigaction(SIGTERM, &count, &before);
    int taken[2];
    int adopted[2];
    ASSERT_EQ(pipe(taken), 0);
    ASSERT_EQ(pipe(adopted), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        if (fork() == 0) {
            const ParentProcess board;
            char byte = 1;
            if (write(taken[1], &byte, 1) != 1 || read(adopted[0], &byte, 1) != 1) _exit(2);
            _exit(board.Signal(SIGTERM) ? 1 : 0);
        }
        char byte = 0;
        _exit(read(taken[0], &byte, 1) == 1 ? 0 : 2);  // the parent dies once its child holds it
    }
    EXPECT_EQ(StatusOf(parent), 0);
    char byte = 1;
    ASSERT_EQ(write(adopted[1], &byte, 1), 1);  // the child is ours now: let it try
    int status = -1;
    ASSERT_GT(wait(&status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the signal went out: " << status;
    EXPECT_EQ(terminations.load(), 0);
    sigaction(SIGTERM, &before, nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (int fd : {taken[0], taken[1], adopted[0], adopted[1]}) close(fd);
}

}  // namespace
}  // namespace frundak::console
