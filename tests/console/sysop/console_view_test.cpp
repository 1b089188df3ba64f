// The console as the sysop's page sees it: what changed since the last look, as the page's JSON
// messages, read off the console's own state machine.
#include "sysop/console_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace frundak::console::sysop {
namespace {

using namespace std::chrono_literals;
using link::NodeState;

// Every time in these tests is counted from this fixed moment and handed in through now, so online
// counts come out exact whatever the speed of the run.
const ConsoleClock::time_point kStart = ConsoleClock::time_point(1000s);

// A console core with a view over it and a hand-driven clock. The view remembers what it has
// already told, so each Take() uses up the changes so far; tests call it once and drop the result
// when only later changes matter.
struct Page {
    ConsoleCore core;
    ConsoleView view;
    ConsoleClock::time_point now = kStart;

    Page() { core.Start(now); }
    // Connects the node first and then delivers its Hello, both at the same now, so a caller's
    // online time starts at 0 and grows only when a test moves now on.
    void Hello(int node, std::string caller, NodeState state = NodeState::Menu, std::string reason = {},
               std::string address = "192.0.2.1:5000") {
        core.NodeConnected(node, now);
        core.NodeMessage(node, link::Hello{node, caller, address, Charset::Cp437, state, reason, 0}, now);
    }
    void State(int node, NodeState state, std::string reason = {}) {
        core.NodeMessage(node, link::StateChange{state, reason}, now);
    }
    std::vector<std::string> Take() { return view.Take(core, now); }
    // Searches for a part of any message, so a test need not fix how many messages come or in
    // which order.
    static bool Has(const std::vector<std::string>& messages, std::string_view part) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
};

TEST(ConsoleView, FirstTellsTheListAndThatTheConsoleIsAtItThenOnlyWhatChanged) {
    Page page;
    page.Hello(1, "Ann");
    std::vector<std::string> first = page.Take();
    ASSERT_EQ(first.size(), 2u);
    // The whole text is compared, which fixes the field order and shows that an empty reason, page
    // list and hours are still sent.
    EXPECT_EQ(
        first[0],
        R"({"type":"nodes","nodes":[{"node":1,"caller":"Ann","address":"192.0.2.1:5000","way":"telnet",)"
        R"("state":"at the menu","online":0,"reason":"","paging":false}],"pages":[],"availability":"hours","hours":""})");
    EXPECT_EQ(first[1], R"({"type":"list"})");

    page.now += 5s;  // the online time alone is no news
    EXPECT_TRUE(page.Take().empty());

    page.State(1, NodeState::Chat);
    const std::vector<std::string> chat = page.Take();
    ASSERT_EQ(chat.size(), 1u);
    // The state change brings the list again with the current online time: 5, from the 5s added
    // above, though that time alone sent nothing.
    EXPECT_NE(chat[0].find(R"("state":"in chat","online":5)"), std::string::npos) << chat[0];
}

TEST(ConsoleView, TellsAPageAsItStartsAndAsItEndsWithItsBell) {
    Page page;
    page.Hello(2, "Bob");
    page.Take();
    page.State(2, NodeState::Paging, "printer on fire");
    const std::vector<std::string> ringing = page.Take();
    EXPECT_TRUE(Page::Has(ringing, R"({"type":"page","node":2,"caller":"Bob","reason":"printer on fire"})"));
    EXPECT_TRUE(Page::Has(ringing, R"({"type":"bell"})"));
    EXPECT_TRUE(Page::Has(ringing, R"({"type":"attached","node":2,"readOnly":false})"));  // it follows

    // Leaving Paging for Chat is what ends the page here; no separate message tells the core so.
    page.State(2, NodeState::Chat);
    EXPECT_TRUE(Page::Has(page.Take(), R"({"type":"pageEnded","node":2})"));
}

TEST(ConsoleView, AttachingAndGoingBackAndReadOnlyAreTold) {
    Page page;
    page.Hello(3, "Cy");
    page.Take();
    page.core.TerminalInput("3", page.now);
    EXPECT_TRUE(Page::Has(page.Take(), R"({"type":"attached","node":3,"readOnly":false})"));
    // The console is still attached to node 3, so the change of keyboard is told as a second
    // "attached", now with readOnly true.
    page.core.NodeMessage(3, link::Keyboard{false}, page.now);
    EXPECT_TRUE(Page::Has(page.Take(), R"({"type":"attached","node":3,"readOnly":true})"));
    // 0x1d is CTRL-], which leaves the node for the list.
    page.core.TerminalInput("\x1d", page.now);
    EXPECT_TRUE(Page::Has(page.Take(), R"({"type":"list"})"));
}

TEST(ConsoleView, ACallersTextsAreJsonStringsThatCanNeitherEndNorSteerAnything) {
    Page page;
    // The texts hold a quote, a backslash, ESC and BEL. Quote and backslash must come out escaped
    // and the two control characters as "?", while the angle brackets stay as they are.
    page.Hello(4, "Eve\"},{\x1b[2J<img src=x>", NodeState::Paging, "a\\b\x07");
    const std::vector<std::string> messages = page.Take();
    EXPECT_TRUE(Page::Has(messages, R"("caller":"Eve\"},{?[2J<img src=x>")")) << messages[0];
    EXPECT_TRUE(Page::Has(messages, R"("reason":"a\\b?")"));
    // The caller and reason can appear in more than one message, so each is searched for raw
    // control characters.
    for (const std::string& message : messages)
        EXPECT_EQ(message.find_first_of("\x1b\x07"), std::string::npos) << message;
}

TEST(ConsoleView, NamesTheWayEachCallerCameAndTheLastPagesAndTheAvailability) {
    Page page;
    // The way is read from the address text: "(ssh)", "(web)" and "telnet door" give ssh, web and
    // door, while the plain address and port in the first test gives telnet.
    page.Hello(1, "Ann", NodeState::Menu, {}, "192.0.2.1 (ssh)");
    page.Hello(2, "Bob", NodeState::Menu, {}, "192.0.2.2 (web)");
    page.Hello(3, "Cy", NodeState::Menu, {}, "telnet door under Magicka 0.15");
    // The page's number goes out as "when"; the written time beside it does not appear in the
    // expected JSON.
    page.core.SetRecentPages({{"05-01 21:14", 2, "Bob", "not answered", "help", 1746134040}}, page.now);
    // Typing H moves the availability from "hours", as the first test sees it, to "available".
    page.core.TerminalInput("H", page.now);
    const std::vector<std::string> messages = page.Take();
    // Everything was set before the first Take(), so the nodes message at index 0 carries it all;
    // this check must stop the test before that index is read.
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find(R"("way":"ssh")"), std::string::npos);
    EXPECT_NE(messages[0].find(R"("way":"web")"), std::string::npos);
    EXPECT_NE(messages[0].find(R"("way":"door")"), std::string::npos);
    EXPECT_NE(messages[0].find(R"("pages":[{"node":2,"caller":"Bob","when":1746134040,)"
                               R"("how":"not answered","reason":"help"}])"),
              std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find(R"("availability":"available")"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace frundak::console::sysop
