#include "node/page_hook.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "board_harness.h"
#include "node/page_alert.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;
using board_test::TempFolder;

struct PageHookTest : ::testing::Test {
    TempFolder folder;

    std::string Script(const std::string& name, const std::string& body) const {
        const std::string path = folder.path + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string Read(const std::string& name) const {
        std::ostringstream text;
        text << std::ifstream(folder.path + "/" + name).rdbuf();
        return text.str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(folder.path + "/" + name); }
};

// Looks again every few milliseconds until the condition holds or the patience is spent: for a file a
// process writes.
template <typename Condition>
bool Within(Condition condition, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 5);
    }
    return true;
}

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
    const std::string out = folder.path + "/values";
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
    const std::string out = folder.path + "/reason";
    const std::string program = Script("hook", "printf '%s' \"$FRUNDAK_REASON\" > " + out + "\n");
    const std::string x = folder.path + "/x";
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
    const std::string program = Script("hook", "sleep 30 &\necho $! > " + folder.path + "/child\nwait\n");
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
    const auto gone = [&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        return !std::getline(stat, line) || line.substr(line.rfind(')') + 1, 3) == " Z ";
    };
    const auto deadline = PageHook::Clock::now() + 5s;
    while (!gone() && PageHook::Clock::now() < deadline) poll(nullptr, 0, 10);
    EXPECT_TRUE(gone());
}

TEST_F(PageHookTest, AProgramThatCannotBeStartedIsAnErrorNamingIt) {
    PageHook hook(folder.path + "/missing");
    std::string error;
    EXPECT_FALSE(hook.Start({1, "Ann", "hello"}, PageHook::Clock::now(), &error));
    EXPECT_NE(error.find(folder.path + "/missing"), std::string::npos) << error;
    EXPECT_FALSE(hook.Running());
}

TEST_F(PageHookTest, TheHookGetsNoDescriptorOfTheNodesAndItsOwnChildOutlivesTheHook) {
    // A descriptor the node holds without close-on-exec, as it holds the caller's connection.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string probe =
        "if [ -e /proc/$$/fd/" + std::to_string(pipeEnds[1]) + " ]; then echo open; else echo closed; fi";
    const std::string hook = Script("hook", probe + " > " + folder.path + "/hook-fd\n");
    const std::string child = Script("child", probe + " > " + folder.path + "/child-fd\nsleep 0.3\ntouch " +
                                                  folder.path + "/child-done\n");
    {
        PageHook alert(hook);
        std::string error;
        ASSERT_TRUE(alert.Start({1, "Ann", "hello"}, PageHook::Clock::now(), &error)) << error;
        ASSERT_TRUE(alert.StartChild(PageChild{child, {child}, "The push", 10s}, {1, "Ann", "hello"},
                                     PageHook::Clock::now(), &error))
            << error;
        ASSERT_TRUE(Within([&] { return Exists("child-fd"); }, 10s));
    }  // the node ends: its hook goes, its own child runs on to its end
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    ASSERT_TRUE(Within([&] { return Exists("child-done"); }, 10s));
    EXPECT_EQ(Read("child-fd"), "closed\n");
    if (Exists("hook-fd")) {  // the hook may have been killed before it wrote
        EXPECT_EQ(Read("hook-fd"), "closed\n");
    }
}

TEST_F(PageHookTest, AChildThatCannotBeStartedIsNamedAsTheLogNamesIt) {
    PageHook hook("");
    std::string error;
    EXPECT_FALSE(hook.StartChild(PageChild{folder.path + "/missing", {"missing"}, "The push", 1s},
                                 {1, "A", "b"}, PageHook::Clock::now(), &error));
    EXPECT_EQ(error.rfind("cannot start the push (", 0), 0u) << error;
}

TEST(PageHookEnvironment, ReplacesInheritedPageValuesAndKeepsTheRest) {
    char path[] = "PATH=/bin";
    char stale[] = "FRUNDAK_REASON=old";
    char staleUrl[] = "FRUNDAK_SYSOP_URL=http://old/sysop#node=9";
    char* inherited[] = {path, stale, staleUrl, nullptr};
    EXPECT_EQ(
        PageHookEnvironment(inherited, {3, "Bo", "new"}),
        (std::vector<std::string>{"PATH=/bin", "FRUNDAK_NODE=3", "FRUNDAK_CALLER=Bo", "FRUNDAK_REASON=new"}))
        << "no web side: no address of the sysop's page";
    EXPECT_EQ(
        PageHookEnvironment(inherited, {3, "Bo", "new", "https://bbs.example.org/sysop#node=3"}),
        (std::vector<std::string>{"PATH=/bin", "FRUNDAK_NODE=3", "FRUNDAK_CALLER=Bo", "FRUNDAK_REASON=new",
                                  "FRUNDAK_SYSOP_URL=https://bbs.example.org/sysop#node=3"}));
}

TEST(PagePushReach, IsEveryoneWithinTheHoursOnlyThoseForAnyHourOutsideAndNobodyWhileAway) {
    using link::Availability;
    struct Case {
        Availability said;
        bool within;
        PushReach reach;
    };
    for (const Case& c : {Case{Availability::ByTheHours, true, PushReach::Everyone},
                          Case{Availability::ByTheHours, false, PushReach::AnyHourOnly},
                          Case{Availability::Available, false, PushReach::Everyone},
                          Case{Availability::Away, true, PushReach::Nobody},
                          Case{Availability::Away, false, PushReach::Nobody}}) {
        EXPECT_EQ(PagePushReach(c.said, c.within), c.reach)
            << static_cast<int>(c.said) << (c.within ? " within" : " outside");
    }
}

}  // namespace
}  // namespace frundak::console
