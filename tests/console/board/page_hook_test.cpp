#include "node/page_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "board_harness.h"
#include "io/loop.h"
#include "node/page_alert.h"
#include "proc_figures.h"
#include "stand_in.h"
#include "temp_folder.h"

extern char** environ;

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

// The hook on a loop as the node's is: its slots and its next poll, then Poll when either came.
struct HookSource : io::Source {
    explicit HookSource(PageHook& hookRef) : hook(hookRef) {}
    void Want(io::Wants& wants) override {
        hook.Watch(wants);
        wants.Due(hook.NextPoll());
    }
    void Ready(std::span<const pollfd>, io::Clock::time_point now) override {
        for (PageHookEnd& end : hook.Poll(now)) ended.push_back(std::move(end));
    }
    PageHook& hook;
    std::vector<PageHookEnd> ended;
};

// Turns the loop until the hook's run has ended or the patience is spent.
std::vector<PageHookEnd> PollUntilEnded(PageHook& hook, std::chrono::milliseconds patience = 10s) {
    const auto deadline = PageHook::Clock::now() + patience;
    HookSource source(hook);
    io::Loop loop;
    loop.Add(source);
    while (source.ended.empty() && PageHook::Clock::now() < deadline)
        loop.Turn(deadline - PageHook::Clock::now());
    loop.Remove(source);
    return source.ended;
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

TEST_F(PageHookTest, TheHookGetsNoDescriptorOfTheNodesAndItsOwnChildOutlivesTheHook) {
    // A descriptor the node holds without close-on-exec, as it holds the caller's connection.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string probe =
        "if [ -e /proc/$$/fd/" + std::to_string(pipeEnds[1]) + " ]; then echo open; else echo closed; fi";
    const std::string hook = Script("hook", probe + " > " + folder.String() + "/hook-fd\n");
    const std::string child =
        Script("child", probe + " > " + folder.String() + "/child-fd\nsleep 0.3\ntouch " + folder.String() +
                            "/child-done\n");
    {
        PageHook alert(hook);
        std::string error;
        ASSERT_TRUE(alert.Start({1, "Ann", "hello"}, PageHook::Clock::now(), &error)) << error;
        ASSERT_TRUE(alert.StartChild(PageChild{child, {child}, "The push", 10s}, {1, "Ann", "hello"},
                                     PageHook::Clock::now(), &error))
            << error;
        ASSERT_TRUE(e2e::Eventually([&] { return Exists("child-fd"); }));
    }  // the node ends: its hook goes, its own child runs on to its end
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    ASSERT_TRUE(e2e::Eventually([&] { return Exists("child-done"); }));
    EXPECT_EQ(Read("child-fd"), "closed\n");
    if (Exists("hook-fd")) {  // the hook may have been killed before it wrote
        EXPECT_EQ(Read("hook-fd"), "closed\n");
    }
}

TEST_F(PageHookTest, AChildThatCannotBeStartedIsNamedAsTheLogNamesIt) {
    PageHook hook("");
    std::string error;
    EXPECT_FALSE(hook.StartChild(PageChild{folder.String() + "/missing", {"missing"}, "The push", 1s},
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

namespace frundak::console {
namespace {

// The HTTP stand-in (http_recorder.py) as a child of the test: its port and the requests it took.
class HttpRecorder {
public:
    HttpRecorder() : child({FRUNDAK_TEST_PYTHON, FRUNDAK_HTTP_RECORDER}) {
        const std::optional<std::string> first = child.ReadLine(30s);
        if (!first) throw std::runtime_error("the HTTP stand-in did not start");
        port = std::stoi(*first);
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }

    // The next request's fields, or nullopt when none comes within the wait.
    std::optional<std::map<std::string, std::string>> NextRequest(std::chrono::milliseconds wait) {
        const std::optional<std::string> line = child.ReadLine(wait);
        if (!line) return std::nullopt;
        return e2e::LineFields(*line);
    }

private:
    e2e::StandIn child;
    int port = 0;
};

// An environment variable set for the test's hooks, as the board's own environment would hold it, and
// given back at the end.
class Setting {
public:
    Setting(const char* variable, const std::string& value) : name(variable) {
        if (const char* old = std::getenv(name)) before = old;
        setenv(name, value.c_str(), 1);
    }
    ~Setting() {
        if (before) {
            setenv(name, before->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name;
    std::optional<std::string> before;
};

// The page hook's recipes in packaging/examples, each run as the node runs a hook, against a stand-in
// of the service it posts to: what the caller typed arrives as it was typed (as UTF-8) and runs
// nothing, whatever shell it holds.
struct PageHookRecipe : PageHookTest {
    HttpRecorder http;
    const std::string link = "https://bbs.example.org/sysop#node=3";
    const std::string caller = "Jos\x82 $(touch " + folder.String() + "/x1)";  // José, in code page 437
    std::string reason;  // set once the stand-in's address is known

    PageHookRecipe() {
        reason = "$(touch " + folder.String() + "/x2) `touch " + folder.String() + "/x3`; touch " +
                 folder.String() + "/x4 \"; curl " + http.Url() + "/evil; 'it''s' \\ %41 && caf\x82";
    }

    std::string Utf8Caller() const { return "Jos\xc3\xa9 $(touch " + folder.String() + "/x1)"; }
    std::string Utf8Reason() const {
        std::string text = reason;
        text.replace(text.rfind('\x82'), 1, "\xc3\xa9");
        return text;
    }
    // As the stand-in writes a text: backslash doubled.
    static std::string Escaped(std::string text) {
        for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2))
            text.insert(at, "\\");
        return text;
    }

    // Runs the recipe as the node runs the hook; its exit code.
    int Run(const std::string& name) {
        PageHook hook(std::string(FRUNDAK_EXAMPLES) + "/" + name);
        std::string error;
        EXPECT_TRUE(hook.Start({3, caller, reason, link}, PageHook::Clock::now(), &error)) << error;
        const std::vector<PageHookEnd> ended = PollUntilEnded(hook);
        EXPECT_EQ(ended.size(), 1u);
        return ended.empty() || !WIFEXITED(ended[0].status) ? -1 : WEXITSTATUS(ended[0].status);
    }

    void ExpectNothingRan() {
        for (const char* made : {"x1", "x2", "x3", "x4"}) EXPECT_FALSE(Exists(made)) << made;
        const auto more = http.NextRequest(100ms);
        EXPECT_FALSE(more) << "a second request (the reason's curl?) "
                           << (more ? more->at("path") + more->at("body") : "");
    }
};

TEST_F(PageHookRecipe, NtfyGetsThePageWithTheLinkToTheNodeAndTheTokenFromItsFile) {
    const std::string auth = folder.String() + "/ntfy-auth";
    std::ofstream(auth) << "Authorization: Bearer tk_secret\n";
    const Setting url("PAGE_NTFY_URL", http.Url() + "/bbs-pages");
    const Setting token("PAGE_NTFY_AUTH_FILE", auth);
    ASSERT_EQ(Run("page-ntfy.sh"), 0);
    const auto request = http.NextRequest(10s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->at("path"), "/bbs-pages");
    EXPECT_EQ(request->at("h-title"), "Page on node 3");
    EXPECT_EQ(request->at("h-priority"), "high");
    EXPECT_EQ(request->at("h-click"), link);
    EXPECT_EQ(request->at("h-authorization"), "Bearer tk_secret");
    EXPECT_EQ(request->at("body"), Escaped(Utf8Caller() + " pages the sysop: " + Utf8Reason()) + "\\n");
    ExpectNothingRan();
}

TEST_F(PageHookRecipe, AChatBotGetsThePageAsAMessageWithTheLinkToTheNode) {
    const std::string tokenFile = folder.String() + "/bot-token";
    std::ofstream(tokenFile) << "123456:ABC-def_ghi\n";
    const Setting api("PAGE_BOT_API", http.Url());
    const Setting token("PAGE_BOT_TOKEN_FILE", tokenFile);
    const Setting chat("PAGE_BOT_CHAT", "4242");
    ASSERT_EQ(Run("page-telegram.sh"), 0);
    const auto request = http.NextRequest(10s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->at("path"), "/bot123456:ABC-def_ghi/sendMessage");
    EXPECT_EQ(request->at("f-chat_id"), "4242");
    EXPECT_EQ(request->at("f-text"),
              Escaped(Utf8Caller() + " pages the sysop on node 3: " + Utf8Reason()) + "\\n" + link);
    ExpectNothingRan();
}

TEST_F(PageHookRecipe, TheMailCommandGetsTheCallerInTheSubjectAndTheReasonAndLinkInTheBody) {
    // A stand-in mail command first on the hook's PATH: its arguments and its input, written down.
    std::filesystem::create_directories(folder.String() + "/bin");
    const std::string mail = folder.String() + "/bin/mail";
    std::ofstream(mail) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << folder.String() << "/mail-args\ncat > "
                        << folder.String() << "/mail-body\n";
    chmod(mail.c_str(), 0755);
    const Setting path("PATH", folder.String() + "/bin:" + std::string(std::getenv("PATH")));
    const Setting to("PAGE_MAIL_TO", "sysop@bbs.example.org");
    ASSERT_EQ(Run("page-mail.sh"), 0);
    EXPECT_EQ(Read("mail-args"), "-s\nPage from " + Utf8Caller() + " on node 3\n--\nsysop@bbs.example.org\n");
    EXPECT_EQ(Read("mail-body"), Utf8Caller() + " pages the sysop on node 3.\n\nReason: " + Utf8Reason() +
                                     "\n\nTake the chat: " + link + "\n");
    ExpectNothingRan();
}

}  // namespace
}  // namespace frundak::console
