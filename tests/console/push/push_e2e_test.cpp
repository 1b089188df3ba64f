// A page reaches the sysop's browsers end to end: frundak-host as a board with a web side, telnet
// callers who page, the push service stand-in on loopback that checks each request's VAPID token and
// decrypts its message with the browser's keys, and subscriptions stored as the sysop's page stores them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "headless_board.h"
#include "host_process.h"
#include "push/base64url.h"
#include "push/subscriptions.h"
#include "push_service.h"
#include "telnet_client.h"

namespace frundak::console::push {
namespace {

using namespace std::chrono_literals;
using e2e::CallerTerminal;
using e2e::Eventually;
using testing::Fields;
using testing::PushServiceStandIn;

using e2e::kMenuPrompt;
using e2e::kNamePrompt;
using e2e::kReasonPrompt;
constexpr char kListTitle[] = "Frundak sysop console: the nodes";
constexpr char kLinksTo[] = ", links to ";
// Longer than a page's push may take, retries and all (30 s), with room for a loaded machine.
constexpr auto kPushPatience = 45s;

struct Wanted {
    bool always = false;
    bool messages = false;
};

// The processes whose command line holds all of these words: a push child of this test's board.
std::vector<int> ProcessesWith(const std::vector<std::string>& words) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = e2e::ReadFile(entry.path() / "cmdline");
        for (char& c : line) c = c == '\0' ? '\n' : c;
        bool all = !line.empty();
        for (const std::string& word : words) all = all && line.find("\n" + word + "\n") != std::string::npos;
        if (all) found.push_back(std::stoi(name));
    }
    return found;
}

struct BoardPush : ::testing::Test {
    e2e::NodeFolders folders;
    PushServiceStandIn service;
    std::optional<e2e::HeadlessBoard> board;
    int port = 0;

    std::string HookFolder() const { return folders.config + "/hook"; }

    void Subscribe(const std::string& name, const std::string& sysop, Wanted wanted = {}) {
        Subscription subscription{
            0, sysop, service.Endpoint(name), service.P256dh(), service.Auth(), "Phone", wanted.messages};
        subscription.always = wanted.always;
        SubscriptionStore(folders.data).Add(subscription);
    }

    // The board with its web side on a free port, a push contact and a page hook that writes down its
    // environment; two nodes.
    void Start(std::vector<std::string> extra = {}) {
        std::filesystem::create_directories(HookFolder());
        const std::string script = HookFolder() + "/on-page";
        std::ofstream(script)
            << "#!/bin/sh\ncd \"${0%/*}\" || exit 1\nenv > page.env.part && mv page.env.part "
               "page.env\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::vector<std::string> args = {
            "--nodes",   "2",   "--web", "127.0.0.1:0", "--push-contact", "mailto:sysop@bbs.example.org",
            "--on-page", script};
        args.insert(args.end(), extra.begin(), extra.end());
        board.emplace(folders, args);
        port = board->Port();
        ASSERT_GT(port, 0) << folders.Log() << board->Output();
    }

    // http://127.0.0.1:PORT, the web side's address, as the board's log names it.
    std::string WebUrl() const {
        const std::string log = folders.Log();
        const std::size_t at = log.find(kLinksTo);
        if (at == std::string::npos) return {};
        const std::size_t start = at + sizeof kLinksTo - 1;
        return log.substr(start, log.find("/sysop", start) - start);
    }

    void LogIn(CallerTerminal& caller, const std::string& name) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(name + "\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
    }

    void Page(CallerTerminal& caller, const std::string& reason) {
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type(reason + "\r");
    }

    bool LogHas(const std::string& text, std::chrono::milliseconds patience = e2e::kPatience) const {
        return Eventually([&] { return folders.Log().find(text) != std::string::npos; }, patience);
    }

    // The requests the stand-in took, by path, until `count` came.
    std::multimap<std::string, Fields> Requests(std::size_t count) {
        std::multimap<std::string, Fields> requests;
        while (requests.size() < count) {
            const std::optional<Fields> request = service.NextRequest(e2e::kPatience);
            if (!request) break;
            requests.emplace(request->at("path"), *request);
        }
        return requests;
    }

    // The page's values in the environment the hook wrote down.
    std::map<std::string, std::string> HookValues() const {
        std::map<std::string, std::string> values;
        std::istringstream lines(e2e::ReadFile(HookFolder() + "/page.env"));
        const std::set<std::string> page = {"FRUNDAK_NODE", "FRUNDAK_CALLER", "FRUNDAK_REASON",
                                            "FRUNDAK_SYSOP_URL"};
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find('='));
            if (page.contains(name)) values[name] = line.substr(line.find('=') + 1);
        }
        return values;
    }
};

TEST_F(BoardPush, ACallersPageReachesEveryBrowserEncryptedAndSignedAndWhatIsGoneIsDropped) {
    Subscribe("ok-ann", "ann");
    Subscribe("gone-bob", "bob");
    Subscribe("busy-carol", "carol");
    Subscribe("down-dave", "dave");
    Start();
    const std::string web = WebUrl();
    ASSERT_TRUE(web.starts_with("http://127.0.0.1:")) << folders.Log();
    EXPECT_TRUE(std::filesystem::exists(folders.data + "/vapid_key.pem"));
    CallerTerminal ann(port);
    LogIn(ann, "Ann");
    Page(ann, "printer on fire");

    // One request each, and one more for the two that were busy (429) and down (503) the first time.
    const std::multimap<std::string, Fields> requests = Requests(6);
    ASSERT_EQ(requests.size(), 6u) << folders.Log();
    EXPECT_EQ(requests.count("/push/busy-carol"), 2u);
    EXPECT_EQ(requests.count("/push/down-dave"), 2u);
    for (const auto& [path, request] : requests) {
        EXPECT_EQ(request.at("check"), "ok") << path;
        EXPECT_EQ(request.at("ttl"), "30") << path;
        EXPECT_EQ(request.at("urgency"), "high") << path;
    }
    const std::string payload =
        FromBase64Url(requests.find("/push/ok-ann")->second.at("payload")).value_or("");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(payload,
              R"({"kind":"page","node":1,"caller":"Ann","reason":"printer on fire","board":"Frundak on )" +
                  std::string(host) + R"(","url":")" + web + R"(/sysop#node=1","tag":"page-1"})");

    ASSERT_TRUE(LogHas("Push subscription of bob at 127.0.0.1:")) << folders.Log();
    std::set<std::string> left;
    for (const Subscription& subscription : SubscriptionStore(folders.data).All())
        left.insert(subscription.sysop);
    EXPECT_EQ(left, (std::set<std::string>{"ann", "carol", "dave"}));
    const std::string log = folders.Log();
    EXPECT_NE(log.find("[info] node 1: Push to 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("for carol: delivered (201), 2 attempts"), std::string::npos) << log;
    EXPECT_NE(log.find("[warning] node 1: Push to 127.0.0.1:"), std::string::npos) << "gone is a warning\n"
                                                                                   << log;
    EXPECT_EQ(log.find("/push/"), std::string::npos) << "the log holds an endpoint's path:\n" << log;

    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(HookFolder() + "/page.env"); })) << log;
    EXPECT_EQ(HookValues(),
              (std::map<std::string, std::string>{{"FRUNDAK_CALLER", "Ann"},
                                                  {"FRUNDAK_NODE", "1"},
                                                  {"FRUNDAK_REASON", "printer on fire"},
                                                  {"FRUNDAK_SYSOP_URL", web + "/sysop#node=1"}}));
}

TEST_F(BoardPush, APushServiceThatNeverAnswersHoldsUpNeitherThePageNorTheBoardAndItsPushEndsByItsDeadline) {
    Subscribe("never-ann", "ann");
    Subscribe("ok-bob", "bob");
    Start();
    CallerTerminal ann(port);
    LogIn(ann, "Ann");
    Page(ann, "hello?");
    const std::multimap<std::string, Fields> requests = Requests(2);
    ASSERT_EQ(requests.count("/push/never-ann"), 1u) << folders.Log();
    ASSERT_EQ(requests.count("/push/ok-bob"), 1u) << "the other browser is not held up";
    const std::vector<int> pushes = ProcessesWith({"push", "--data", folders.data});
    EXPECT_EQ(pushes.size(), 1u);

    // The page rings on (its bar fills a step a play of the tune) and another caller is served.
    ASSERT_TRUE(ann.WaitFor("Paging now...")) << ann.Screen().Text();
    ASSERT_TRUE(ann.WaitFor("\u2588\u2588")) << ann.Screen().Text();
    CallerTerminal bob(port);
    LogIn(bob, "Bob");
    EXPECT_FALSE(ProcessesWith({"push", "--data", folders.data}).empty()) << "the push is still trying";

    ASSERT_TRUE(LogHas("for ann: failed", kPushPatience)) << folders.Log();
    EXPECT_TRUE(Eventually([&] {
        return ProcessesWith({"push", "--data", folders.data}).empty();
    })) << "the push child ended by its deadline";
}

TEST_F(BoardPush, NoneGoesWhileAConsoleSaysTheSysopIsAway) {
    Subscribe("ok-ann", "ann", Wanted{true, true});
    Start();
    e2e::SysopConsole console({"sysop", "--data", folders.data, "--run", folders.data + "/run"});
    ASSERT_TRUE(console.WaitFor(kListTitle)) << console.Screen().Text();
    console.Type("H");
    ASSERT_TRUE(console.WaitFor("sysop: available now")) << console.Screen().Text();
    console.Type("H");
    ASSERT_TRUE(console.WaitFor("sysop: away")) << console.Screen().Text();
    CallerTerminal ann(port);
    LogIn(ann, "Ann");
    // The console tells a node it is away as it reaches it: the caller pages once it has.
    ASSERT_TRUE(console.WaitFor("Ann")) << console.Screen().Text();
    ann.Type("p");
    ASSERT_TRUE(ann.WaitFor("not available")) << ann.Screen().Text();
    ASSERT_TRUE(LogHas("No push of the page: a console said the sysop is away")) << folders.Log();
    EXPECT_FALSE(service.NextRequest(300ms));
}

TEST_F(BoardPush, OutsideTheHoursOnlyBrowsersForAnyHourHearOfAPageAndAMessageGoesToThoseThatAsked) {
    Subscribe("ok-ann", "ann");
    Subscribe("ok-bob", "bob", Wanted{true, false});
    Subscribe("ok-carol", "carol", Wanted{false, true});
    Start({"--hours", "daily="});
    CallerTerminal dan(port);
    LogIn(dan, "Dan");
    dan.Type("p");
    ASSERT_TRUE(dan.WaitFor(e2e::kMessageOffer)) << dan.Screen().Text();
    std::optional<Fields> page = service.NextRequest(e2e::kPatience);
    ASSERT_TRUE(page) << folders.Log();
    EXPECT_EQ(page->at("path"), "/push/ok-bob");
    EXPECT_EQ(page->at("check"), "ok");
    EXPECT_NE(
        FromBase64Url(page->at("payload")).value_or("").find(R"("kind":"page","node":1,"caller":"Dan")"),
        std::string::npos);
    ASSERT_TRUE(LogHas("The push ended with exit code 0")) << folders.Log();
    EXPECT_FALSE(service.NextRequest(200ms)) << "one browser only";

    dan.Type("y");
    ASSERT_TRUE(dan.WaitFor("Subject:")) << dan.Screen().Text();
    dan.Type("Call me back\r");
    dan.Type("About the file area.\r/S\r");
    ASSERT_TRUE(dan.WaitFor("Your message is saved for the sysop.")) << dan.Screen().Text();
    std::optional<Fields> message = service.NextRequest(e2e::kPatience);
    ASSERT_TRUE(message) << folders.Log();
    EXPECT_EQ(message->at("path"), "/push/ok-carol");
    EXPECT_EQ(message->at("check"), "ok");
    EXPECT_EQ(message->at("urgency"), "normal");
    EXPECT_EQ(message->at("ttl"), "86400");
    const std::string payload = FromBase64Url(message->at("payload")).value_or("");
    EXPECT_NE(payload.find(R"("kind":"message","node":1,"caller":"Dan","reason":"Call me back")"),
              std::string::npos)
        << payload;
    EXPECT_NE(payload.find(R"("tag":"message-1")"), std::string::npos) << payload;
}

TEST_F(BoardPush, ABoardWithoutAWebSideSaysOnceWhyItPushesNothing) {
    Subscribe("ok-ann", "ann");
    board.emplace(folders, std::vector<std::string>{"--push-contact", "mailto:sysop@bbs.example.org"});
    port = board->Port();
    ASSERT_GT(port, 0) << folders.Log();
    const std::string why = "No push to the sysop's browsers: the board has no web side (--web)";
    EXPECT_EQ(e2e::Occurrences(folders.Log(), why), 1u) << folders.Log();
    CallerTerminal ann(port);
    LogIn(ann, "Ann");
    Page(ann, "anyone?");
    ASSERT_TRUE(ann.WaitFor("Paging now...")) << ann.Screen().Text();
    EXPECT_FALSE(service.NextRequest(300ms));
    EXPECT_EQ(e2e::Occurrences(folders.Log(), why), 1u) << folders.Log();
    EXPECT_FALSE(std::filesystem::exists(folders.data + "/vapid_key.pem"));
}

}  // namespace
}  // namespace frundak::console::push
