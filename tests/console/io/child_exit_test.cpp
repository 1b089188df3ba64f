/*
 * Runs real forked children to check ExitCodeOf, which turns a child's end into one number, and
 * WaitChild, which hands back the raw wait status and can also just ask.
 */
#include "io/child_exit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace frundak::console::io {
namespace {

pid_t Child(int code) {
    const pid_t pid = fork();
    if (pid == 0) _exit(code);
    return pid;
}

TEST(ExitCodeOf, GivesTheChildsCodeOrMinusOneWhenItDidNotEndByItself) {
    EXPECT_EQ(ExitCodeOf(Child(0)), 0);
    EXPECT_EQ(ExitCodeOf(Child(7)), 7);
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        pause();
        _exit(0);
    }
    kill(sleeper, SIGKILL);
    EXPECT_EQ(ExitCodeOf(sleeper), -1);
    EXPECT_EQ(ExitCodeOf(sleeper), -1) << "a child already taken is no success";
}

TEST(WaitChild, WithoutWaitingSaysWhetherTheChildHasEnded) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's own copy of the write end has to go, or its read would never see end of
        // file.
        close(gate[1]);
        char byte = 0;
        if (read(gate[0], &byte, 1) < 0) _exit(1);
        _exit(3);
    }
    close(gate[0]);
    // Not a race: the child stays blocked in read until the parent closes gate[1] below.
    EXPECT_EQ(WaitChild(pid, nullptr, WNOHANG), 0);
    close(gate[1]);
    int status = 0;
    EXPECT_EQ(WaitChild(pid, &status), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace frundak::console::io
