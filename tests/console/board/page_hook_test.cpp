#include "node/page_hook.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board_harness.h"
#include "proc_figures.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;
using e2e::TempFolder;

struct PageHookTest : ::testing::Test {
    TempFolder folder;

    std::string Script(const std::string& name, const std::string& body) const {
        const std::string path = folder.String() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Read(const std::string& name) const { return e2e::ReadFile(folder.Path() / name); }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(folder.String() + "/" + name);
    }
};

// Polls the hook as the node's loop would, until its run has ended or the patience is spent.
std::vector<PageHookEnd> PollUntilEnded(PageHook& hook, std::chrono::milliseconds patience = 10s) {
    const auto deadline = PageHook::Clock::now() + patience;
    std::vector<PageHookEnd> ended;
    while (ended.empty() && PageHook::Clock::now() < deadline) {
        std::vector<pollfd> polled;
        for (int fd : hook.Descriptors()) polled.push_back({fd, POLLIN, 0});
        const auto next = hook.NextPoll().value_or(deadline);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - PageHook::Clock::now());
        poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long long>(wait.count(), 0, 1000)));
        ended = hook.Poll(PageHook::Clock::now());
    }
    return ended;
}

TEST_F(PageHookTest, TheProgramGetsTheThreeValuesAndItsExitCodeIsReported) {
    const std::string out = folder.String() + "/values";
    const std::string program =
        Script("hook", "printf '%s|%s|%s|' \"$FRUNDAK_NODE\" \"$FRUNDAK_CALLER\" \"$FRUNDAK_REASON\" > " +
                           out + "\nread line; echo \"stdin:$?\" >> " + out + "\nexit 3\n");
    PageHook hook(program);
    std::string error;
    ASSERT_TRUE(hook.Start({2, "Ann Smith", "Help with the file area"}, PageHook::Clock::now(), &error))
        << error;
    const std::vector<PageHookEnd> ended = PollUntilEnded(hook);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].timedOut);
    EXPECT_TRUE(WIFEXITED(ended[0].status) && WEXITSTATUS(ended[0].status) == 3);
    EXPECT_EQ(ended[0].text, "The page hook " + program + " ended with exit code 3");
    EXPECT_EQ(Read("values"), "2|Ann Smith|Help with the file area|stdin:1\n") << "its input is /dev/null";
    EXPECT_FALSE(hook.Running());
}

TEST_F(PageHookTest, AReasonWithShellCharactersArrivesExactlyAndRunsNothing) {
    const std::string out = folder.String() + "/reason";
    const std::string program = Script("hook", "printf '%s' \"$FRUNDAK_REASON\" > " + out + "\n");
    const std::string x = folder.String() + "/x";
    const std::string reason = "$(touch " + x + "1) `touch " + x + "2`; touch " + x + "3 && touch " + x +
                               "4 | touch " + x + "5 '\"$HOME\\";
    PageHook hook(program);
    std::string error;
    ASSERT_TRUE(hook.Start({1, "$(touch " + x + "6)", reason}, PageHook::Clock::now(), &error)) << error;
    ASSERT_EQ(PollUntilEnded(hook).size(), 1u);
    EXPECT_EQ(Read("reason"), reason);
    for (const char* made : {"x1", "x2", "x3", "x4", "x5", "x6"}) EXPECT_FALSE(Exists(made)) << made;
}

TEST_F(PageHookTest, AHookThatHangsIsKilledWithWhatItStartedAfterItsTime) {
    const std::string program = Script("hook", "sleep 30 &\necho $! > " + folder.String() + "/child\nwait\n");
    PageHook hook(program, 200ms);
    std::string error;
    const auto started = PageHook::Clock::now();
    ASSERT_TRUE(hook.Start({1, "Ann", "hello"}, started, &error)) << error;
    ASSERT_TRUE(hook.NextPoll());
    EXPECT_EQ(*hook.NextPoll(), started + 200ms);
    const std::vector<PageHookEnd> ended = PollUntilEnded(hook);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].timedOut);
    EXPECT_EQ(ended[0].text, "The page hook " + program + " ran past its 200 ms and was killed");
    const pid_t child = std::atoi(Read("child").c_str());
    ASSERT_GT(child, 0);
    // The sleep it started goes with it: gone, or dead and waiting for whoever adopted it to reap it.
    EXPECT_TRUE(e2e::Eventually([&] {
        const char state = e2e::StateOf(child);
        return state == '\0' || state == 'Z';
    }));
}

TEST_F(PageHookTest, AProgramThatCannotBeStartedIsAnErrorNamingIt) {
    PageHook hook(folder.String() + "/missing");
    std::string error;
    EXPECT_FALSE(hook.Start({1, "Ann", "hello"}, PageHook::Clock::now(), &error));
    EXPECT_NE(error.find(folder.String() + "/missing"), std::string::npos) << error;
    EXPECT_FALSE(hook.Running());
}

TEST(PageHookEnvironment, ReplacesInheritedPageValuesAndKeepsTheRest) {
    char path[] = "PATH=/bin";
    char stale[] = "FRUNDAK_REASON=old";
    char* inherited[] = {path, stale, nullptr};
    const std::vector<std::string> environment = PageHookEnvironment(inherited, {3, "Bo", "new"});
    EXPECT_EQ(environment, (std::vector<std::string>{"PATH=/bin", "FRUNDAK_NODE=3", "FRUNDAK_CALLER=Bo",
                                                     "FRUNDAK_REASON=new"}));
}

}  // namespace
}  // namespace frundak::console
