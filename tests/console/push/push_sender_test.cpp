/*
 * Sends pushes to a service run as a child process on loopback and checks them from up to three
 * sides: the results SendPush returns, the lines PushNews logs and the requests the service
 * reports. The end of an endpoint's path sets how the service answers, so "gone" or "busy" picks a
 * case. SendPush is handed its key and subscriptions, while PushNews is given only a folder, so
 * its tests first make a key and fill a store there. Requests wait as lines from the child until a
 * test takes them.
 */
#include "push/push_sender.h"

#include <gtest/gtest.h>

#include <set>

#include "push/base64url.h"
#include "push/page_push.h"
#include "push/vapid.h"
#include "push_service.h"
#include "temp_folder.h"

namespace frundak::console::push {
namespace {

using testing::Fields;
using testing::PushServiceStandIn;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so every one has its own service process and key
// and may change the options freely.
struct PushSend : ::testing::Test {
    PushServiceStandIn service;
    P256Key vapid = P256Key::Generate();
    // The 30 and "high" must come back as the ttl and urgency the service reports.
    PushOptions options{"mailto:sysop@bbs.example", 30, "high", 10s, 5s, 50ms};

    // The keys are the service's own, which lets it decrypt the message and report the payload.
    Subscription To(const std::string& name, int64_t id) {
        return Subscription{id,    "ann", service.Endpoint(name), service.P256dh(), service.Auth(), "",
                            false, 0};
    }
};

TEST_F(PushSend, EachRequestCarriesAValidTokenAndTheMessageOnlyTheBrowserCanRead) {
    const std::vector<PushResult> results =
        SendPush({To("ok", 1)}, R"({"caller":"Eve","reason":"help"})", vapid, options);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, PushResult::Outcome::Delivered) << results[0].error;
    EXPECT_EQ(results[0].status, 201);
    const std::string endpoint = service.Endpoint("");
    EXPECT_EQ(results[0].host, endpoint.substr(7, endpoint.find("/push/") - 7));  // never the path
    const std::optional<Fields> request = service.NextRequest(5s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->at("check"), "ok");
    EXPECT_EQ(FromBase64Url(request->at("payload")).value_or(""), R"({"caller":"Eve","reason":"help"})");
    EXPECT_EQ(request->at("ttl"), "30");
    EXPECT_EQ(request->at("urgency"), "high");
}

TEST_F(PushSend, SettlesEachAsItsServiceSaysAndTriesAgainOnlyWhatMaySucceedLater) {
    std::vector<std::string> order;
    const std::vector<PushResult> results =
        SendPush({To("ok", 1), To("gone", 2), To("refuse", 3), To("busy", 4), To("down", 5)}, "page", vapid,
                 options, [&](const PushResult& result) { order.push_back(std::to_string(result.id)); });
    ASSERT_EQ(results.size(), 5u);
    // Results are compared by position, so they must come back in the order the subscriptions were
    // passed, whichever settles first.
    const PushResult::Outcome expected[] = {PushResult::Outcome::Delivered, PushResult::Outcome::Gone,
                                            PushResult::Outcome::Refused, PushResult::Outcome::Delivered,
                                            PushResult::Outcome::Delivered};
    // "busy" and "down" fail once and are delivered on the second attempt; "gone" and "refuse" are
    // final after one.
    const int attempts[] = {1, 1, 1, 2, 2};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].outcome, expected[i])
            << "subscription " << results[i].id << ": " << results[i].error;
        EXPECT_EQ(results[i].attempts, attempts[i]) << "subscription " << results[i].id;
    }
    EXPECT_EQ(order.size(), 5u);  // each settled once
    std::set<std::string> checks;
    // Reads until 200 ms pass without a request. The set folds repeats together, so exactly {"ok"}
    // means at least one request came and none failed the service's check, retries included.
    while (const std::optional<Fields> request = service.NextRequest(200ms))
        checks.insert(request->at("check"));
    EXPECT_EQ(checks, std::set<std::string>{"ok"});
}

TEST_F(PushSend, AServiceThatNeverAnswersCostsNoMoreThanTheDeadline) {
    options.deadline = 1500ms;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<PushResult> results = SendPush({To("never", 1), To("ok", 2)}, "page", vapid, options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, PushResult::Outcome::Failed);
    EXPECT_EQ(results[1].outcome, PushResult::Outcome::Delivered);  // the other is not held up
    // The limit lies well above the 1.5 s deadline, so a slow machine passes but a send that waits
    // on regardless does not.
    EXPECT_LT(took, 5s);
}

TEST_F(PushSend, AnEndpointThatIsNoHttpsUrlIsRefusedWithoutARequest) {
    Subscription plain = To("ok", 1);
    // Plain http to the loopback service is accepted in the tests above; the same scheme with
    // another host must be refused before any attempt, hence 0 attempts.
    plain.endpoint = "http://push.example/x";
    const std::vector<PushResult> results = SendPush({plain}, "page", vapid, options);
    EXPECT_EQ(results[0].outcome, PushResult::Outcome::Refused);
    EXPECT_EQ(results[0].attempts, 0);
    EXPECT_FALSE(service.NextRequest(300ms));
}

}  // namespace
}  // namespace frundak::console::push

namespace frundak::console::push {
namespace {

TEST(PagePayloadText, NamesTheCallerReasonAndNodeAsUtf8WithNoControlCharacter) {
    // The caller's text is in the board's code page 437, where 0x84 is ä. It must leave as UTF-8,
    // with the ESC byte turned into "?" and the quotes escaped for JSON.
    const PageNews news{PageNews::Kind::Page, 3,           "Eve\x1b[2J",
                        "Hilfe \x84 \"now\"", "Night Owl", "https://b/sysop#node=3"};
    EXPECT_EQ(PagePayload(news),
              R"({"kind":"page","node":3,"caller":"Eve?[2J","reason":"Hilfe ä \"now\"","board":"Night Owl",)"
              R"("url":"https://b/sysop#node=3","tag":"page-3"})");
}

TEST_F(PushSend, NewsGoesToEverySubscriptionAndOnesTheirServiceCallsGoneAreRemoved) {
    e2e::TempFolder folder;
    // PushNews takes no key as an argument and returns false when the folder has none, so one must
    // exist before the call.
    ASSERT_TRUE(LoadOrMakeVapidKey(folder.String()).key);
    {
        // The inner scope closes this store before PushNews works on the same folder.
        SubscriptionStore store(folder.String());
        store.Add(To("ok", 0));
        // The endpoint must differ from ann's: a store keeps one entry per endpoint, and a second
        // Add would replace the first.
        Subscription bob = To("gone", 0);
        bob.sysop = "bob";
        store.Add(bob);
    }
    std::vector<std::string> log;
    const PageNews news{PageNews::Kind::Page, 2, "Eve", "help me", "Board", "http://127.0.0.1/sysop#node=2"};
    EXPECT_TRUE(
        PushNews(folder.String(), news, options, [&](int, const std::string& line) { log.push_back(line); }));
    // A store opened afresh shows what is in the file, so the removal of bob's entry has to have
    // been written.
    const std::vector<Subscription> left = SubscriptionStore(folder.String()).All();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].sysop, "ann");
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    EXPECT_NE(all.find("for ann: delivered (201)"), std::string::npos) << all;
    EXPECT_NE(all.find("for bob: gone (410)"), std::string::npos) << all;
    EXPECT_EQ(all.find("/push/"), std::string::npos) << "the log holds an endpoint's path:\n" << all;

    const std::optional<Fields> first = service.NextRequest(5s);
    ASSERT_TRUE(first);
    EXPECT_NE(FromBase64Url(first->at("payload")).value_or("").find("\"caller\":\"Eve\""), std::string::npos);
}

TEST_F(PushSend, APageGoesToEveryBrowserOutsideTheHoursOnlyToThoseForAnyHourAndAMessageToThoseThatAsked) {
    e2e::TempFolder folder;
    ASSERT_TRUE(LoadOrMakeVapidKey(folder.String()).key);
    {
        SubscriptionStore store(folder.String());
        store.Add(To("ok-ann", 0));
        Subscription bob = To("ok-bob", 0);
        bob.always = true;
        store.Add(bob);
        Subscription carol = To("ok-carol", 0);
        carol.messages = true;
        store.Add(carol);
    }
    struct Case {
        const char* what;
        PageNews::Kind kind;
        bool outsideHours;
        // Endpoint paths tell the browsers apart: ann has neither choice set, bob takes pages at
        // any hour, carol takes messages. Carol's choice does not widen her hours, so a page
        // outside them reaches bob alone.
        std::set<std::string> reached;
    };
    const Case cases[] = {
        {"a page", PageNews::Kind::Page, false, {"/push/ok-ann", "/push/ok-bob", "/push/ok-carol"}},
        {"a page outside the hours", PageNews::Kind::Page, true, {"/push/ok-bob"}},
        {"a message", PageNews::Kind::Message, false, {"/push/ok-carol"}},
    };
    for (const Case& c : cases) {
        PageNews news{c.kind, 1, "Eve", "hi", "Board", "http://127.0.0.1/sysop#node=1"};
        news.outsideHours = c.outsideHours;
        std::vector<int> levels;
        EXPECT_TRUE(PushNews(folder.String(), news, options, [&](int level, const std::string&) {
            levels.push_back(level);
        })) << c.what;
        // Parentheses make a vector of that many ones, {1, 1, 1} for the first case. It also
        // catches a delivery too many, which would log another line.
        EXPECT_EQ(levels, std::vector<int>(c.reached.size(), 1)) << c.what << ": delivered is a note";
        std::set<std::string> reached;
        // Takes as many requests as the case expects, which leaves none behind for the next case
        // to mistake for its own. The set makes their order irrelevant.
        for (std::size_t i = 0; i < c.reached.size(); ++i) {
            const std::optional<Fields> request = service.NextRequest(5s);
            ASSERT_TRUE(request) << c.what;
            reached.insert(request->at("path"));
        }
        EXPECT_EQ(reached, c.reached) << c.what;
    }
}

// Needs no service, as the missing key must stop PushNews before it sends; the one line it logs
// has to name the key file.
TEST(PushNewsWithoutKey, SaysSoAndSendsNothing) {
    e2e::TempFolder folder;
    std::vector<std::string> log;
    std::vector<int> levels;
    EXPECT_FALSE(
        PushNews(folder.String(), PageNews{}, PushOptions{}, [&](int level, const std::string& line) {
            log.push_back(line);
            levels.push_back(level);
        }));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(levels, std::vector<int>{2}) << "a warning";
    EXPECT_NE(log[0].find("vapid_key.pem"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace frundak::console::push
