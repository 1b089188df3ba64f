// Child programs started for real, each reporting what it got on a pipe.
#include "process/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

namespace frundak::console {
namespace {

struct Finished {
    pid_t pid = -1;
    std::string output;
    int status = -1;
};

// Runs the plan with the child's standard output on a pipe (and, when given, `input` on its standard
// input) and waits for its end.
Finished RunChild(const std::string& program, ChildPlan plan, const std::string* input = nullptr) {
    int out[2];
    int in[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    if (input != nullptr) plan.descriptors.emplace_back(in[0], STDIN_FILENO);
    plan.descriptors.emplace_back(out[1], STDOUT_FILENO);
    int failure = 0;
    Finished finished;
    finished.pid = SpawnChild(program, plan, &failure);
    EXPECT_GT(finished.pid, 0) << failure;
    close(out[1]);
    close(in[0]);
    if (input != nullptr) {
        EXPECT_EQ(write(in[1], input->data(), input->size()), ssize_t(input->size()));
    }
    close(in[1]);
    char buffer[512];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        finished.output.append(buffer, size_t(got));
    close(out[0]);
    waitpid(finished.pid, &finished.status, 0);
    return finished;
}

// A line of /proc/self/status as the child's `grep` sees its own.
std::string StatusLine(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "";
}

bool HasSignal(const std::string& hexMask, int signal) {
    return ((std::stoull(hexMask, nullptr, 16) >> (signal - 1)) & 1) != 0;
}

TEST(SpawnChild, GivesTheChildItsDescriptorsArgumentsAndEnvironment) {
    const std::vector<std::string> environment = {"GREETING=hello there", "PATH=/usr/bin:/bin"};
    ChildPlan plan;
    plan.argv = {"sh", "-c", "echo \"$GREETING\" \"$0\"; read line; echo \"got $line\"",
                 "; not a shell word"};
    plan.searchPath = true;
    plan.environment = &environment;
    const std::string input = "abc\n";
    const Finished finished = RunChild("sh", plan, &input);
    EXPECT_EQ(finished.output, "hello there ; not a shell word\ngot abc\n");
    EXPECT_EQ(finished.status, 0);
}

TEST(SpawnChild, OpensTheNullDeviceWhereAsked) {
    ChildPlan plan;
    plan.argv = {"/bin/sh", "-c", "cat; echo end"};
    plan.descriptors = {{kNullDevice, STDIN_FILENO}};
    EXPECT_EQ(RunChild("/bin/sh", plan).output, "end\n");
}

// A parent that blocks signals while it waits (the board) and ignores SIGPIPE (every node) must not
// hand that on: a child that could not be stopped with SIGTERM would outlive the board.
TEST(SpawnChild, StartsTheChildWithNoSignalBlockedAndTheDefaultsAsked) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);

    ChildPlan plan;
    plan.argv = {"/bin/sh", "-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status"};
    const Finished kept = RunChild("/bin/sh", plan);
    plan.defaultSignals = {SIGPIPE};
    const Finished restored = RunChild("/bin/sh", plan);

    sigaction(SIGPIPE, &before, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_FALSE(HasSignal(StatusLine(kept.output, "SigBlk:"), SIGTERM)) << kept.output;
    EXPECT_TRUE(HasSignal(StatusLine(kept.output, "SigIgn:"), SIGPIPE)) << kept.output;
    EXPECT_FALSE(HasSignal(StatusLine(restored.output, "SigIgn:"), SIGPIPE)) << restored.output;
}

TEST(SpawnChild, StartsASessionOfItsOwnWhereAsked) {
    ChildPlan plan;
    plan.argv = {"/bin/sh", "-c", "exec cat /proc/self/stat"};
    plan.newSession = true;
    const Finished finished = RunChild("/bin/sh", plan);
    // pid (name) state ppid pgrp session ...
    std::istringstream fields(finished.output.substr(finished.output.rfind(')') + 2));
    std::string state;
    pid_t parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    EXPECT_EQ(session, finished.pid);
    EXPECT_EQ(parent, getpid());
}

TEST(SpawnChild, SaysWhyAProgramCannotBeStarted) {
    ChildPlan plan;
    plan.argv = {"missing"};
    int failure = 0;
    EXPECT_EQ(SpawnChild("/nonexistent/missing", plan, &failure), -1);
    EXPECT_EQ(failure, ENOENT);
}

}  // namespace
}  // namespace frundak::console
