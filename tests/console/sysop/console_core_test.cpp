// The sysop console's state machine on events, its output shown on a terminal screen model: the node
// list, attaching and detaching, the keyboard and read-only, pages at the list and while attached.
#include "sysop/console_core.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/sysop_screen.h"
#include "terminal_screen.h"

namespace frundak::console::sysop {
namespace {

using namespace std::chrono_literals;
using link::NodeState;

const ConsoleClock::time_point kStart = ConsoleClock::time_point(1000s);

struct Console {
    ConsoleCore core;
    e2e::TerminalScreen terminal;
    std::string bytes;  // everything the terminal got
    ConsoleClock::time_point now = kStart;

    explicit Console(int attachNode = 0, bool follow = true) : core(attachNode, follow) {}

    void Show() {
        const std::string out = core.TakeTerminal();
        bytes += out;
        terminal.Feed(out);
    }
    void Node(int node, std::string caller, NodeState state = NodeState::Menu, std::string reason = {},
              uint32_t online = 0) {
        core.NodeConnected(node, now);
        core.NodeMessage(node,
                         link::Hello{node, caller, caller.empty() ? "" : "192.0.2.1:5000", Charset::Cp437,
                                     state, reason, online},
                         now);
        Show();
    }
    void Message(int node, const link::Message& message) {
        core.NodeMessage(node, message, now);
        Show();
    }
    void Type(std::string_view keys) {
        core.TerminalInput(keys, now);
        Show();
    }
    void Wait(std::chrono::milliseconds time) {
        now += time;
        core.Tick(now);
        Show();
    }
    // The messages sent to the node, decoded.
    std::vector<link::Message> Sent(int node) {
        std::vector<link::Message> messages;
        link::FrameDecoder decoder;
        for (const OutgoingFrame& frame : core.TakeFrames()) {
            if (frame.node == node) decoder.Feed(frame.bytes, messages);
        }
        return messages;
    }
    std::size_t Bells() { return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\x07')); }
};

// What a node sends an attaching console: its present screen, the codec's state, the keyboard.
void AnswerAttach(Console& console, int node, const link::SysopScreen& screen, bool held = true) {
    console.Message(node, link::Screen{screen.Paint()});
    console.Message(node, link::Output{screen.DosState()});
    console.Message(node, link::Keyboard{held});
}

std::unique_ptr<link::SysopScreen> NodeScreen(std::string_view dos) {
    auto screen = std::make_unique<link::SysopScreen>();
    screen->Feed(dos);
    return screen;
}

TEST(ConsoleList, ShowsEveryNodeWithCallerStateAndTimeOnline) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna", NodeState::Chat, {}, 3725);
    console.Node(2, "", NodeState::Waiting);
    console.Node(3, "Bob", NodeState::Menu, {}, 5);

    const e2e::TerminalScreen& screen = console.terminal;
    EXPECT_TRUE(screen.Row(4).starts_with("    1  Anna")) << screen.Text();
    EXPECT_NE(screen.Row(4).find("192.0.2.1:5000"), std::string::npos);
    EXPECT_NE(screen.Row(4).find("in chat"), std::string::npos);
    EXPECT_NE(screen.Row(4).find("1:02:05"), std::string::npos);
    EXPECT_NE(screen.Row(5).find("waiting"), std::string::npos) << screen.Text();
    EXPECT_NE(screen.Row(6).find("at the menu"), std::string::npos);

    console.Wait(1s);
    EXPECT_NE(screen.Row(4).find("1:02:06"), std::string::npos) << screen.Text();
    EXPECT_NE(screen.Row(6).find("0:00:06"), std::string::npos);
}

// Each state as the list words it; a state this console does not know (a newer node's) reads as unknown.
TEST(ConsoleList, NamesEveryStateAndAnUnknownOneAsUnknown) {
    struct Case {
        NodeState state;
        const char* shown;
    };
    const Case cases[] = {
        {NodeState::Waiting, "waiting"},
        {NodeState::LoggingIn, "logging in"},
        {NodeState::Menu, "at the menu"},
        {NodeState::Paging, "paging"},
        {NodeState::Chat, "in chat"},
        {NodeState::Message, "writing a message"},
        {NodeState::PagingTheSysop, "paging the sysop"},
        {static_cast<NodeState>(42), "unknown"},
    };
    for (const Case& c : cases) {
        Console console(0, false);  // a page does not take this console to the node
        console.core.Start(console.now);
        console.Node(1, "Anna", NodeState::Waiting);
        console.Message(1, link::StateChange{c.state, ""});
        const std::string row = console.terminal.Row(4);
        EXPECT_NE(row.find(std::string("  ") + c.shown), std::string::npos) << c.shown << "\n"
                                                                            << console.terminal.Text();
        if (c.state != NodeState::Menu) {
            EXPECT_EQ(row.find("at the menu"), std::string::npos) << row;
        }
    }
}

TEST(ConsoleList, APagingNodeIsHighlightedWithItsReasonAndRings) {
    Console console(0, false);
    console.core.Start(console.now);
    console.Node(1, "Anna");
    console.Node(2, "Bob");
    const std::size_t bellsBefore = console.Bells();
    console.Message(2, link::StateChange{NodeState::Paging, "my modem \x1b[2J smokes"});

    const e2e::TerminalScreen& screen = console.terminal;
    EXPECT_EQ(console.Bells(), bellsBefore + 1);
    EXPECT_EQ(console.core.AttachedNode(), 0) << "no-follow attached";
    EXPECT_NE(screen.Row(5).find("paging"), std::string::npos) << screen.Text();
    EXPECT_NE(screen.Row(6).find("reason: my modem \u2190[2J smokes"), std::string::npos) << screen.Text();
    EXPECT_EQ(screen.Colour(3, 5), 14);
    EXPECT_EQ(screen.Background(3, 5), 4);
    EXPECT_EQ(screen.Colour(3, 4), 7) << "a node that does not page is not highlighted";
    EXPECT_NE(screen.Row(25).find("Node 2 pages: Bob: my modem"), std::string::npos) << screen.Text();
}

TEST(ConsoleList, HTurnsTheSysopsAvailabilityOverForEveryNodeAndTheTitleSaysWhich) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna");
    EXPECT_NE(console.terminal.Row(1).find("sysop: by the hours"), std::string::npos)
        << console.terminal.Row(1);
    struct Step {
        link::Availability availability;
        const char* title;
    };
    const Step steps[] = {{link::Availability::Available, "sysop: available now"},
                          {link::Availability::Away, "sysop: away"},
                          {link::Availability::ByTheHours, "sysop: by the hours"},
                          {link::Availability::Available, "sysop: available now"}};
    for (const Step& step : steps) {
        console.Type("h");
        EXPECT_NE(console.terminal.Row(1).find(step.title), std::string::npos) << console.terminal.Row(1);
        EXPECT_EQ(console.Sent(1), std::vector<link::Message>{link::SysopAvailability{step.availability}});
    }
    console.core.NodeConnected(2, console.now);  // a node that comes later hears it too
    EXPECT_EQ(console.Sent(2),
              std::vector<link::Message>{link::SysopAvailability{link::Availability::Available}});
}

TEST(ConsoleList, TextFromANodeReachesTheTerminalOnlyAsGlyphs) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, std::string("\x1b]0;evil\x07\x9b"
                                "2J\x0d\x08",
                                14));
    const std::string row = console.terminal.Row(4);
    EXPECT_NE(row.find("\u2190]0;evil\u2022\u00a22J\u266a\u25d8"), std::string::npos) << row;
    EXPECT_EQ(console.Bells(), 0u);
}

TEST(ConsoleList, ANodesNumberAttachesAtOnceUnlessALongerNumberBeginsWithIt) {
    struct Case {
        const char* keys;
        int attached;
    };
    const Case cases[] = {
        {"2", 2},
        {"1", 0},
        {"1\r", 1},
        {"12", 12},
        {"7\r", 0},
        {"3\x08"
         "2",
         2},
        {"1\x1b", 0},
    };
    for (const Case& c : cases) {
        Console console;
        console.core.Start(console.now);
        for (int node : {1, 2, 12}) console.Node(node, "caller");
        console.Type(c.keys);
        console.Wait(50ms);  // a lone ESC settles
        EXPECT_EQ(console.core.AttachedNode(), c.attached) << c.keys;
        const std::vector<link::Message> expected =
            c.attached != 0 ? std::vector<link::Message>{link::Attach{}} : std::vector<link::Message>{};
        EXPECT_EQ(console.Sent(c.attached), expected) << c.keys;
    }
    Console console;
    console.core.Start(console.now);
    console.Node(1, "caller");
    console.Type("7\r");
    EXPECT_NE(console.terminal.Row(25).find("Node 7 is not running."), std::string::npos)
        << console.terminal.Text();
}

TEST(ConsoleAttach, PaintsThePresentScreenSendsKeysAndDetachesWithCtrlBracket) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna", NodeState::Chat);
    console.Type("1");
    ASSERT_EQ(console.Sent(1), std::vector<link::Message>{link::Attach{}});

    auto screen = NodeScreen("\x0c\x1b[1;33mChat with Anna\r\n\x1b[0;32mhello sysop");
    AnswerAttach(console, 1, *screen);
    EXPECT_EQ(console.terminal.Row(1), "Chat with Anna");
    EXPECT_EQ(console.terminal.Colour(1, 1), 14);
    EXPECT_EQ(console.terminal.Row(2), "hello sysop");
    console.Message(1, link::Output{" there"});
    EXPECT_EQ(console.terminal.Row(2), "hello sysop there");
    EXPECT_EQ(console.terminal.Colour(13, 2), 2);
    EXPECT_EQ(console.terminal.Row(25), "") << "a holder's bottom row is the node's own";

    console.Type(
        "a\x1b[A\x1b"
        "c\x03");
    EXPECT_EQ(console.Sent(1), (std::vector<link::Message>{link::Key{'a'}, link::Key{0x4800},
                                                           link::Key{0x2E00}, link::Key{3}}));

    console.Type("\x1d");
    EXPECT_EQ(console.Sent(1), std::vector<link::Message>{link::Detach{}});
    EXPECT_EQ(console.core.AttachedNode(), 0);
    EXPECT_TRUE(console.terminal.Row(4).starts_with("    1  Anna")) << console.terminal.Text();
    console.Message(1, link::Output{"after the detach"});
    EXPECT_FALSE(console.terminal.Contains("after the detach"));
}

TEST(ConsoleAttach, AReadOnlyAttachSaysSoAndSendsNoKeysUntilItGetsTheKeyboard) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna", NodeState::Chat);
    console.Type("1");
    console.Sent(1);
    auto screen = NodeScreen("\x1b[25;1H\x1b[0;30;47mstatus of node 1\x1b[1;1H\x1b[0mchat");
    AnswerAttach(console, 1, *screen, false);

    EXPECT_TRUE(console.core.ReadOnly());
    EXPECT_NE(console.terminal.Row(25).find("Read-only"), std::string::npos) << console.terminal.Text();
    EXPECT_EQ(console.terminal.Cursor(), (e2e::Cell{5, 1}));
    console.Message(1, link::Output{"ting"});
    EXPECT_EQ(console.terminal.Row(1), "chatting");
    EXPECT_NE(console.terminal.Row(25).find("Read-only"), std::string::npos);
    console.Type("xy");
    EXPECT_TRUE(console.Sent(1).empty());

    console.Message(1, link::Keyboard{true});
    EXPECT_EQ(console.terminal.Row(25), "status of node 1");
    EXPECT_EQ(console.terminal.Background(1, 25), 7);
    console.Type("z");
    EXPECT_EQ(console.Sent(1), std::vector<link::Message>{link::Key{'z'}});
}

// The node's word to this console stands on the bottom row for a moment, over the status row, which
// comes back after it.
TEST(ConsoleAttach, ShowsTheNodesNoticeOnTheBottomRowForAMoment) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna");
    console.Type("1");
    auto screen = NodeScreen("menu");
    AnswerAttach(console, 1, *screen);
    std::string status = "Anna at the menu";
    status.resize(80, ' ');  // the node pads its status line to the row
    console.Message(1, link::StatusRow{status});
    console.Message(1, link::Notice{"Keys held back: they come faster than node 1 takes them."});
    EXPECT_EQ(console.terminal.Row(25), " Keys held back: they come faster than node 1 takes them.");
    EXPECT_EQ(console.terminal.Row(1), "menu");
    console.Wait(30s);
    EXPECT_EQ(console.terminal.Row(25), "Anna at the menu");
}

// The status row stands over the node's bottom row: drawn again when the node's output writes there,
// and not sent again for output elsewhere.
TEST(ConsoleAttach, RedrawsTheStatusRowOnlyWhenTheOutputWritesOverIt) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna");
    console.Type("1");
    auto screen = NodeScreen("menu");
    AnswerAttach(console, 1, *screen);
    std::string status = "Anna at the menu";
    status.resize(80, ' ');  // the node pads its status line to the row
    console.Message(1, link::StatusRow{status});
    ASSERT_EQ(console.terminal.Row(25), "Anna at the menu");
    const auto drawn = [&] {
        std::size_t count = 0;
        for (std::size_t at = console.bytes.find("Anna at the menu"); at != std::string::npos;
             at = console.bytes.find("Anna at the menu", at + 1)) {
            ++count;
        }
        return count;
    };
    const std::size_t before = drawn();

    console.Message(1, link::Output{"\r\nmore text\r\n"});
    EXPECT_EQ(drawn(), before);
    console.Message(1, link::Output{"\x1b[25;1Hover the status row\x1b[2;1H"});
    EXPECT_EQ(console.terminal.Row(25), "Anna at the menu");
    EXPECT_EQ(console.terminal.Cursor(), (e2e::Cell{1, 2}));
    EXPECT_EQ(drawn(), before + 1);
}

TEST(ConsolePage, AConsoleAtTheListFollowsThePageUnlessToldNotTo) {
    for (const bool follow : {true, false}) {
        Console console(0, follow);
        console.core.Start(console.now);
        console.Node(1, "Anna");
        console.Node(2, "Bob");
        console.Message(2, link::StateChange{NodeState::Paging, "hello?"});
        EXPECT_EQ(console.Bells(), 1u);
        EXPECT_EQ(console.core.AttachedNode(), follow ? 2 : 0);
        EXPECT_EQ(console.Sent(2),
                  follow ? std::vector<link::Message>{link::Attach{}} : std::vector<link::Message>{});
    }
}

// The notice stays over the node's bottom row, whatever the node draws there, as long as the page.
TEST(ConsolePage, AConsoleAttachedElsewhereRingsAndShowsANoticeUntilThePageEnds) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna", NodeState::Chat);
    console.Node(2, "Bob");
    console.Type("1");
    auto screen = NodeScreen("\x1b[25;1Hnode 1 status\x1b[3;3Hchatting");
    AnswerAttach(console, 1, *screen);
    std::string status = "Anna in the chat 00:01";
    status.resize(80, ' ');
    console.Message(1, link::StatusRow{status});

    console.Message(2, link::StateChange{NodeState::Paging, "the door crashed"});
    EXPECT_EQ(console.core.AttachedNode(), 1);
    EXPECT_EQ(console.Bells(), 1u);
    EXPECT_NE(console.terminal.Row(25).find("Node 2 pages: Bob: the door crashed"), std::string::npos)
        << console.terminal.Text();
    EXPECT_EQ(console.terminal.Row(3), "  chatting");
    EXPECT_EQ(console.terminal.Cursor(), (e2e::Cell{11, 3}));

    for (int second = 2; second < 40; ++second) {  // the node's clock ticks on its status line
        console.Wait(1000ms);
        status = "Anna in the chat 00:" + std::to_string(second);
        status.resize(80, ' ');
        console.Message(1, link::StatusRow{status});
        console.Message(1, link::Output{"\x1b[25;1Hthe node's bottom row\x1b[3;11H"});
    }
    EXPECT_NE(console.terminal.Row(25).find("Node 2 pages"), std::string::npos) << console.terminal.Text();
    EXPECT_EQ(console.terminal.Cursor(), (e2e::Cell{11, 3}));

    console.Message(2, link::StateChange{NodeState::Message, ""});  // unanswered: the page is over
    EXPECT_EQ(console.terminal.Row(25), "Anna in the chat 00:39");
    EXPECT_EQ(console.terminal.Cursor(), (e2e::Cell{11, 3}));
}

TEST(ConsolePage, AConsoleAttachedToANodeAtItsMenuFollowsThePage) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna");
    console.Node(2, "Bob");
    console.Type("2");
    console.Sent(2);
    AnswerAttach(console, 2, *NodeScreen("\x1b[25;1Hmenu of node 2"));
    console.Message(1, link::StateChange{NodeState::Paging, "hello?"});
    EXPECT_EQ(console.core.AttachedNode(), 1);
    EXPECT_EQ(console.Sent(2), std::vector<link::Message>{link::Detach{}});
}

TEST(ConsoleAttach, TonesAndBellsRingAndAnEndedNodeGoesBackToTheList) {
    Console console;
    console.core.Start(console.now);
    console.Node(3, "Cleo", NodeState::Paging, "hi");
    ASSERT_EQ(console.core.AttachedNode(), 3);  // it was paging when the console came
    const std::size_t bells = console.Bells();
    auto screen = NodeScreen("Paging the sysop");
    AnswerAttach(console, 3, *screen);
    console.Message(3, link::Tone{880, 100});
    console.Message(3, link::Tone{0, 100});
    console.Message(3, link::Bell{});
    EXPECT_EQ(console.Bells(), bells + 2);

    console.core.NodeGone(3, console.now);
    console.Show();
    EXPECT_EQ(console.core.AttachedNode(), 0);
    EXPECT_NE(console.terminal.Row(25).find("Node 3 has ended."), std::string::npos)
        << console.terminal.Text();
    EXPECT_TRUE(console.terminal.Contains("No node is running."));
}

TEST(ConsoleStart, AttachesToTheNodeAskedForOrSaysItIsNotThere) {
    Console asked(2);
    asked.core.NodeConnected(2, asked.now);
    asked.core.Start(asked.now);
    EXPECT_EQ(asked.core.AttachedNode(), 2);
    EXPECT_EQ(asked.Sent(2), std::vector<link::Message>{link::Attach{}});

    Console missing(5);
    missing.core.Start(missing.now);
    missing.Show();
    EXPECT_EQ(missing.core.AttachedNode(), 0);
    EXPECT_NE(missing.terminal.Row(25).find("Node 5 is not running."), std::string::npos);

    missing.Type("q");
    EXPECT_TRUE(missing.core.Quit());
}

// The last pages stand under the nodes, newest first, so a sysop who comes back sees who tried to
// reach them; a page's texts reach the terminal as glyphs only.
TEST(ConsoleList, ShowsTheLastPagesUnderTheNodesNewestFirst) {
    Console console;
    console.core.Start(console.now);
    console.Node(1, "Anna");
    console.core.SetRecentPages({{"05-01 21:14", 2, "Bob", "not answered", "printer on fire", 0},
                                 {"05-01 20:02", 1, "C\x1b[2J", "the line dropped", "", 0}},
                                console.now);
    console.Show();
    const e2e::TerminalScreen& screen = console.terminal;
    EXPECT_EQ(screen.Row(5), "") << screen.Text();
    EXPECT_EQ(screen.Row(6), " Last pages:");
    EXPECT_EQ(screen.Row(7),
              "  05-01 21:14  Node 2    Bob                  not answered       printer on fire");
    EXPECT_TRUE(screen.Row(8).starts_with("  05-01 20:02  Node 1    C\u2190[2J")) << screen.Row(8);
    EXPECT_NE(screen.Row(8).find("the line dropped"), std::string::npos);
    EXPECT_EQ(screen.Colour(2, 6), 15);  // the heading stands out

    console.Node(3, "Cy");  // a node that comes pushes them down
    EXPECT_EQ(screen.Row(7), " Last pages:") << screen.Text();
    console.core.SetRecentPages({}, console.now);
    console.Show();
    EXPECT_FALSE(screen.Contains("Last pages:"));
}

TEST(ConsoleList, TheTitleSaysWhetherNowIsWithinTheChatHoursAndTodaysHours) {
    Console console;
    console.core.Start(console.now);
    console.core.SetHoursText("now outside 18:00-23:00", console.now);
    console.Show();
    EXPECT_TRUE(console.terminal.Row(1).starts_with(" Frundak sysop console: the nodes "))
        << console.terminal.Row(1);
    EXPECT_TRUE(console.terminal.Row(1).ends_with("sysop: by the hours, now outside 18:00-23:00"))
        << console.terminal.Row(1);
    console.Type("h");
    EXPECT_TRUE(console.terminal.Row(1).ends_with("sysop: available now, now outside 18:00-23:00"))
        << console.terminal.Row(1);
}

TEST(ConsoleHours, SayWhetherTheMinuteIsWithinTheHoursWithTodaysRanges) {
    const ChatHours hours =
        ChatHoursOf({{"daily", "18:00-23:00"}, {"friday", "22:00-02:00"}, {"sunday", ""}});
    constexpr int kMonday = 0;
    constexpr int kFriday = 4;
    constexpr int kSaturday = 5;
    constexpr int kSunday = 6;
    struct Case {
        WeekMinute now;
        const char* text;
    };
    const Case cases[] = {
        {{kMonday, 19 * 60}, "now inside 18:00-23:00"},
        {{kMonday, 23 * 60}, "now outside 18:00-23:00"},
        {{kFriday, 19 * 60}, "now outside 22:00-02:00"},
        {{kSaturday, 60}, "now inside 18:00-23:00"},  // Friday night runs on
        {{kSunday, 12 * 60}, "no hours today"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoursNowText(hours, c.now), c.text) << c.now.day << " " << c.now.minute;
    EXPECT_EQ(HoursNowText(ChatHoursOf({}), {kMonday, 0}), "");
}

}  // namespace
}  // namespace frundak::console::sysop
