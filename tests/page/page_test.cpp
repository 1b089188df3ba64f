// The page dialogue, seen on the sysop's and the caller's screens: the banner and the frame, the limit,
// the reason, the record in the host, the bar and the tune plays, and every way the dialogue ends.
#include "page/page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/chat_config.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::Position;
using testing::ScreenModel;
using testing::TestHost;

constexpr char kReason[] = "Why do you want to chat?";   // 24 characters: column 28
constexpr char kTimes[] = "You have paged five times.";  // 26: column 27
constexpr char kMsg[] = "Leave a message (Y/N)?";        // 22: column 29
constexpr char kChars[] = "Too short!";                  // 10: column 35
constexpr char kPaging[] = "Paging the sysop...";        // 19: column 31
constexpr char kNosys[] = "No answer, sorry.";           // 17: column 32
constexpr char kPrompt[] = "(C) to Chat, (A) to Abort Page";

constexpr int kBlock = 0x2588;  // the filled step, byte 219
constexpr int kShade = 0x2592;  // the empty step, byte 177

ChatConfig PageConfig(int16_t pagelen) {
    ChatConfig config;
    config.delay = 1;
    config.pagelen = pagelen;
    config.area = 3;
    config.colorb = {14, 11, 10, 13, 12, 3, 6};
    std::strcpy(config.reason, kReason);
    std::strcpy(config.times, kTimes);
    std::strcpy(config.msg, kMsg);
    std::strcpy(config.chars, kChars);
    std::strcpy(config.paging, kPaging);
    std::strcpy(config.nosys, kNosys);
    return config;
}

// The screen as it stood before the dialogue's closing clear.
std::unique_ptr<ScreenModel> BeforeLastClear(const std::string& output) {
    auto screen = std::make_unique<ScreenModel>();
    screen->Feed(output.substr(0, output.rfind("\x1b[2J")));
    return screen;
}

std::string Repeat(const char* glyph, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += glyph;
    return text;
}

// How a run of the dialogue ended: by itself (false when it still waited for a key as the script ran
// out; the screens then show what the dialogue shows while it waits), and whether the chat was taken.
struct Outcome {
    bool ended = false;
    bool taken = false;
};

Outcome Page(TestHost& host, const ChatConfig& config) {
    Outcome outcome;
    outcome.ended = !host.RunUntilScriptEnds([&] { outcome.taken = RunPageRequest(config); });
    return outcome;
}

int Plays(const TestHost& host) { return static_cast<int>(host.CallsNamed("HostPlayMusic").size()); }

// The text printed centred on a row: n characters start at column 40 - n / 2.
void ExpectCentred(const ScreenModel& screen, int row, const std::string& text) {
    const int column = 40 - static_cast<int>(text.size()) / 2;
    EXPECT_EQ(screen.Row(row), std::string(static_cast<std::size_t>(column - 1), ' ') + text)
        << "row " << row;
}

TEST(PageDialogue, DrawsTheBannerTheFrameAndTheReasonPromptOnBothScreens) {
    TestHost host;
    EXPECT_FALSE(Page(host, PageConfig(3)).ended) << "waits for the reason";
    EXPECT_EQ(host.calls.back().name, "HostInputLine");
    EXPECT_EQ(host.calls.back().args, (std::vector<std::string>{"79", "128"}));
    for (const ScreenModel* screen : {&host.local, &host.caller}) {
        EXPECT_TRUE(screen->IsBlank(1));
        for (int row = 2; row <= 5; ++row) {
            EXPECT_TRUE(screen->IsBlank(row, 1, 29)) << "the banner starts at column 30, row " << row;
            EXPECT_FALSE(screen->IsBlank(row, 30, 31)) << row;
        }
        EXPECT_EQ(screen->Text(4, 48, 53), "  v1.0");
        EXPECT_EQ(screen->ColourRuns(4, 50, 53), "50 15; 51 7; 52 9; 53 7");
        EXPECT_TRUE(screen->IsBlank(6) && screen->IsBlank(7));
        ExpectCentred(*screen, 8, kReason);
        EXPECT_EQ(screen->Colour(28, 8), 14) << "W, an upper-case letter, in colorb1";
        EXPECT_EQ(screen->Colour(29, 8), 11) << "h, a lower-case letter, in colorb2";
        EXPECT_EQ(screen->Text(9), "\u250c" + Repeat("\u2500", 77) + "\u2510 ");
        EXPECT_EQ(screen->ColourRuns(9, 1, 5), "1-5 1") << "the frame starts in the banner's last colour";
        EXPECT_EQ(screen->Text(10), Repeat("\u00b7", 79) + " ");
        EXPECT_EQ(screen->ColourRuns(10, 1, 79), "1-79 7");
        EXPECT_EQ(screen->Text(11), "\u2514" + Repeat("\u2500", 77) + "\u2518 ");
        EXPECT_EQ(screen->Cursor(), (Position{1, 10}));
    }
}

TEST(PageDialogue, SendsTheInputFrameLinesByteForByte) {
    TestHost host;
    Page(host, PageConfig(3));
    const std::string top =
        "\xda\xc4\xc4\xc4\xc4\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\xc4\xc4\xc4\x1b["
        "1m\xc4\xc4"
        "\xc4\x1b[0;37m\xc4\xc4\xc4\xc4\xc4\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\xc4\x1b[0;"
        "34m\xc4\xc4\xc4\xc4\xc4\xc4"
        "\xc4\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4\x1b[0;37m\xc4\x1b[1m\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\x1b[1;"
        "34m\xc4\xc4"
        "\xc4\xc4\xc4\x1b[0;34m\xc4\xc4\xc4\xc4\x1b[1m\xc4\xc4\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\xc4\x1b["
        "1m\xc4\xc4"
        "\xc4\x1b[0;37m\xc4\xc4\xc4\xc4\x1b[1;34m\xc4\xc4\x1b[0;34m\xc4\xbf\n";
    const std::string bottom =
        "\x1b[34m\xc0\xc4\x1b[37m\xc4\xc4\xc4\x1b[1m\xc4\xc4\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\x1b[1;"
        "34m\xc4\xc4\xc4"
        "\xc4\xc4\xc4\x1b[0;34m\xc4\xc4\xc4\xc4\xc4\xc4\x1b[1m\xc4\x1b[0;34m\xc4\x1b[1m\xc4\xc4\xc4\x1b[0;"
        "37m\xc4"
        "\xc4\x1b[1m\xc4\xc4\x1b[0;37m\xc4\xc4\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\x1b[0;34m\xc4\xc4\xc4\xc4\x1b["
        "1m\xc4"
        "\xc4\xc4\xc4\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\x1b[1m\xc4\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\x1b[1;"
        "34m\xc4\xc4\xc4"
        "\xc4\x1b[0;34m\xc4\xc4\xc4\xc4\xc4\x1b[1m\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\x1b[1m\xc4\xc4\xc4\xc4\x1b["
        "0;37m"
        "\xc4\xd9\n";
    const std::string dots = "\x1b[37m" + std::string(79, '\xfa') + "\n";
    EXPECT_NE(host.localOutput.find(top + dots + bottom), std::string::npos);
}

TEST(PageDialogue, TheLimitOfFivePagesRefusesWithoutTheFrame) {
    struct LimitCase {
        uint16_t count;
        bool refused;
    };
    for (const LimitCase c : {LimitCase{4, false}, LimitCase{5, true}, LimitCase{6, true}}) {
        TestHost host;
        host.timesPaged = c.count;
        Page(host, PageConfig(3));
        EXPECT_EQ(host.CallsNamed("HostInputLine").empty(), c.refused) << c.count;
        EXPECT_EQ(host.timesPaged, c.count);
        if (c.refused) {
            EXPECT_EQ(host.calls.back().name, "HostWaitForKeyIn");
            EXPECT_EQ(host.calls.back().args[0], "yYnN");
        }
    }
}

TEST(PageDialogue, AtTheLimitShowsTimesAndMsgAndEndsClearedOnNo) {
    TestHost host;
    host.timesPaged = 5;
    host.Caller("n");
    const Outcome outcome = Page(host, PageConfig(3));
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.taken);
    for (const std::string* output : {&host.localOutput, &host.callerOutput}) {
        auto before = BeforeLastClear(*output);
        EXPECT_TRUE(before->IsBlank(8));
        ExpectCentred(*before, 9, kTimes);
        EXPECT_TRUE(before->IsBlank(10)) << "no input frame";
        ExpectCentred(*before, 11, kMsg);
        for (int row = 12; row <= 24; ++row) EXPECT_TRUE(before->IsBlank(row)) << row;
    }
    for (int row = 1; row <= 24; ++row) EXPECT_TRUE(host.local.IsBlank(row) && host.caller.IsBlank(row));
    EXPECT_EQ(host.calls.back().args[0], "\x1b[2J") << "the closing clear";
    EXPECT_TRUE(host.CallsNamed("HostMenuFunction").empty());
    EXPECT_EQ(host.timesPaged, 5);
}

TEST(PageDialogue, AtTheLimitTheMessageHasNoSubject) {
    TestHost host;
    host.timesPaged = 7;
    host.Caller("Y");
    EXPECT_TRUE(Page(host, PageConfig(3)).ended);
    const auto menu = host.CallsNamed("HostMenuFunction");
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].args, (std::vector<std::string>{"27", "3 /T=SysOp"}));
    EXPECT_EQ(host.timesPaged, 7);
}

TEST(PageDialogue, AReasonOfFewerThanFiveCharactersChangesNothingInTheHost) {
    TestHost host;
    std::strcpy(host.pageReason, "earlier reason");
    host.timesPaged = 2;
    host.Caller("abcd\r");
    const Outcome outcome = Page(host, PageConfig(3));
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.taken);
    EXPECT_EQ(host.timesPaged, 2);
    EXPECT_STREQ(host.pageReason, "earlier reason");
    EXPECT_EQ(host.spins, std::vector<uint64_t>(49, 2)) << "49 pacing delays of the configured length";
    EXPECT_EQ(Plays(host), 0);
    for (const std::string* output : {&host.localOutput, &host.callerOutput}) {
        auto before = BeforeLastClear(*output);
        EXPECT_EQ(before->Text(10, 1, 6), "abcd\u00b7\u00b7") << "typed over the dots";
        EXPECT_EQ(before->Colour(1, 10), 15);
        ExpectCentred(*before, 13, kChars);
        EXPECT_TRUE(before->IsBlank(15));
    }
    for (int row = 1; row <= 24; ++row) EXPECT_TRUE(host.local.IsBlank(row)) << row;
}

TEST(PageDialogue, AnAcceptedReasonRaisesTheCountAndTheHostKeepsItsFirstFiftyCharacters) {
    const std::string seventyNine = std::string(50, 'x') + std::string(29, 'y');
    struct ReasonCase {
        std::string typed;
        std::string kept;
    };
    for (const ReasonCase& c :
         {ReasonCase{"abcde", "abcde"}, ReasonCase{"I need help now", "I need help now"},
          ReasonCase{seventyNine, std::string(50, 'x')}}) {
        TestHost host;
        std::memset(host.pageReason, 'z', sizeof host.pageReason);
        host.timesPaged = 4;
        host.Caller(c.typed + "\r");
        const Outcome outcome = Page(host, PageConfig(0));
        EXPECT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.taken) << c.typed;
        EXPECT_EQ(host.timesPaged, 5);
        EXPECT_EQ(std::string(host.pageReason), c.kept);
        EXPECT_EQ(host.PacingDelays(), 0);
    }
}

TEST(PageDialogue, ShowsPagingOnBothScreensAndThePromptOnTheLocalOneOnly) {
    TestHost host;
    host.Caller("Hello sysop\r");
    host.music = {'C'};
    EXPECT_TRUE(Page(host, PageConfig(3)).taken);
    ExpectCentred(host.local, 15, kPaging);
    ExpectCentred(host.caller, 15, kPaging);
    ExpectCentred(host.local, 20, kPrompt);
    EXPECT_EQ(host.local.Colour(26, 20), 14) << "C, an upper-case letter, in colorb1";
    EXPECT_TRUE(host.caller.IsBlank(20));
    EXPECT_EQ(host.caller.Text(10, 1, 13), "Hello sysop\u00b7\u00b7");
    EXPECT_TRUE(host.remoteOutput) << "remote output is on again";
}

TEST(PageDialogue, TheBarHasOneStepPerPlayBetweenItsBrackets) {
    struct BarCase {
        int16_t pagelen;
        int left, right;  // bracket columns
        int plays;
    };
    for (const BarCase c : {BarCase{10, 34, 45, 10}, BarCase{11, 34, 46, 11}, BarCase{1, 39, 41, 1},
                            BarCase{77, 1, 79, 77}, BarCase{100, 1, 79, 77}, BarCase{32767, 1, 79, 77}}) {
        TestHost host;
        host.Caller("reason\r");
        EXPECT_FALSE(Page(host, PageConfig(c.pagelen)).ended) << "unanswered: waits at the message offer";
        EXPECT_EQ(Plays(host), c.plays) << c.pagelen;
        for (const ScreenModel* screen : {&host.local, &host.caller}) {
            EXPECT_EQ(screen->Glyph(c.left, 17), "[") << c.pagelen;
            EXPECT_EQ(screen->Glyph(c.right, 17), "]") << c.pagelen;
            EXPECT_TRUE(screen->IsBlank(17, 1, c.left - 1));
            EXPECT_TRUE(screen->IsBlank(17, c.right + 1, 80));
            EXPECT_EQ(screen->Colour(c.left, 17), 15);
            EXPECT_EQ(screen->Colour(c.right, 17), 15);
            for (int column = c.left + 1; column < c.right; ++column) {
                EXPECT_EQ(screen->Char(column, 17), static_cast<char32_t>(kBlock)) << column;
                EXPECT_EQ(screen->Colour(column, 17), 9) << column;
            }
        }
    }
}

TEST(PageDialogue, WithNoStepsTheBarIsTwoBracketsAndTheChatStartsAtOnce) {
    // The half of a negative length is taken towards zero: -3 gives column 40, not 41.
    struct NoStepCase {
        int16_t pagelen;
        int left;
    };
    for (const NoStepCase c : {NoStepCase{0, 39}, NoStepCase{-4, 41}, NoStepCase{-3, 40}}) {
        const int16_t pagelen = c.pagelen;
        TestHost host;
        host.Caller("reason\r");
        const Outcome outcome = Page(host, PageConfig(pagelen));
        EXPECT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.taken);
        EXPECT_EQ(Plays(host), 0);
        const int left = c.left;
        EXPECT_EQ(host.local.Text(17, left, left + 1), "[]") << pagelen;
        EXPECT_TRUE(host.local.IsBlank(17, 1, left - 1));
        EXPECT_EQ(host.timesPaged, 1);
    }
}

TEST(PageDialogue, TheSysopTakesTheChatWithAnyStopKeyButA) {
    for (const int key : {int{'C'}, int{'c'}, int{'Z'}, -3}) {
        TestHost host;
        host.Caller("Let us talk\r");
        host.music = {0, key};
        const Outcome outcome = Page(host, PageConfig(5));
        EXPECT_TRUE(outcome.ended) << "no wait after the sysop takes the chat";
        EXPECT_TRUE(outcome.taken) << key;
        EXPECT_EQ(Plays(host), 2);
        EXPECT_EQ(host.local.Char(38, 17), static_cast<char32_t>(kBlock)) << "the played step";
        for (int column = 39; column <= 42; ++column) {
            EXPECT_EQ(host.local.Char(column, 17), static_cast<char32_t>(kShade)) << column;
            EXPECT_EQ(host.local.Colour(column, 17), 1);
        }
        ExpectCentred(host.local, 20, kPrompt);
        EXPECT_TRUE(host.caller.IsBlank(19) && host.caller.IsBlank(20));
        EXPECT_TRUE(host.CallsNamed("HostWaitForKeyIn").empty());
    }
}

TEST(PageDialogue, TurnedDownOrUnansweredShowsNosysAndMsgInPlaceOfThePrompt) {
    struct EndCase {
        std::vector<int> music;
        int filled;
    };
    for (const EndCase& c :
         {EndCase{{0, 'A'}, 1}, EndCase{{0, 0, 'a'}, 2}, EndCase{{'A'}, 0}, EndCase{{0, 0, 0, 0, 0}, 5}}) {
        TestHost host;
        host.Caller("Let us talk\r");
        host.music.assign(c.music.begin(), c.music.end());
        const Outcome outcome = Page(host, PageConfig(5));
        EXPECT_FALSE(outcome.ended) << "waits at the message offer";
        EXPECT_FALSE(outcome.taken);
        EXPECT_EQ(Plays(host), static_cast<int>(c.music.size()));
        EXPECT_EQ(host.calls.back().args[0], "yYnN");
        for (const ScreenModel* screen : {&host.local, &host.caller}) {
            for (int step = 1; step <= 5; ++step) {
                const int expected = step <= c.filled ? kBlock : kShade;
                EXPECT_EQ(screen->Char(37 + step, 17), static_cast<char32_t>(expected)) << step;
            }
            ExpectCentred(*screen, 15, kPaging);
            ExpectCentred(*screen, 19, kNosys);
            ExpectCentred(*screen, 20, kMsg);
        }
        EXPECT_EQ(host.timesPaged, 1);
        EXPECT_STREQ(host.pageReason, "Let us talk");
    }
}

TEST(PageDialogue, AMissingTuneEndsWithItsErrorTextAndALogLine) {
    TestHost host;
    host.Caller("Let us talk\r");
    host.music = {0, 1};
    const Outcome outcome = Page(host, PageConfig(5));
    EXPECT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.taken);
    EXPECT_EQ(Plays(host), 2);
    EXPECT_EQ(host.logLines, (std::vector<std::string>{"0: FRuNDaK : ERROR ; Music file not found"}));
    for (const auto& play : host.CallsNamed("HostPlayMusic")) {
        EXPECT_EQ(play.args, (std::vector<std::string>{"FRUNDAK", "CA"}));
    }
    // The error text, the rest of the row cleared, the tab, then the log line.
    std::vector<std::string> ending;
    for (const auto& call : host.calls) {
        if (call.name == "HostPrintf") ending.push_back(call.args[1]);
        if (call.name == "HostClearEol" || call.name == "HostLog") ending.push_back(call.name);
    }
    ASSERT_GE(ending.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(ending.end() - 4, ending.end()),
        (std::vector<std::string>{"\n\n\n\x01MUSIC FILE NOT FOUND ...", "HostClearEol", "\t", "HostLog"}));
    for (const ScreenModel* screen : {&host.local, &host.caller}) {
        EXPECT_EQ(screen->Row(20), "MUSIC FILE NOT FOUND ...") << "the rest of the prompt is cleared";
        EXPECT_EQ(screen->Colour(1, 20), 12);
        EXPECT_EQ(screen->Char(38, 17), static_cast<char32_t>(kBlock));
        EXPECT_EQ(screen->Char(39, 17), static_cast<char32_t>(kShade));
        EXPECT_FALSE(screen->IsBlank(2)) << "the screen is not cleared";
    }
    EXPECT_EQ(host.timesPaged, 1);
    EXPECT_TRUE(host.CallsNamed("HostWaitForKeyIn").empty());
    EXPECT_TRUE(host.CallsNamed("HostMenuFunction").empty());
}

TEST(PageDialogue, TheMessageOfferTakesOnlyYesOrNoAndUsesTheReasonAsSubject) {
    struct AnswerCase {
        const char* keys;
        bool ends;
        bool message;
    };
    for (const AnswerCase c :
         {AnswerCase{"y", true, true}, AnswerCase{"Y", true, true}, AnswerCase{"n", true, false},
          AnswerCase{"N", true, false}, AnswerCase{"x", false, false}, AnswerCase{"q\rN", true, false}}) {
        TestHost host;
        host.Caller("Let us talk\r");
        host.Caller(c.keys);
        host.music = {'a'};
        EXPECT_EQ(Page(host, PageConfig(3)).ended, c.ends) << c.keys;
        const auto menu = host.CallsNamed("HostMenuFunction");
        EXPECT_EQ(menu.size(), c.message ? 1u : 0u) << c.keys;
        if (c.message) {
            EXPECT_EQ(menu[0].args, (std::vector<std::string>{"27", "3 /T=SysOp /S=\"Let us talk\""}));
        }
        if (c.ends) {
            EXPECT_EQ(host.calls.back().args[0], "\x1b[2J") << "the closing clear";
            for (int row = 1; row <= 24; ++row)
                EXPECT_TRUE(host.local.IsBlank(row) && host.caller.IsBlank(row));
        }
    }
}

TEST(PageDialogue, TheMessageSubjectIsTheReasonWithoutQuotesCutToSixtyFour) {
    TestHost host;
    const std::string typed = "\"" + std::string(70, 'r') + "\"";
    host.Caller(typed + "\ry");
    EXPECT_TRUE(Page(host, PageConfig(1)).ended);
    const auto menu = host.CallsNamed("HostMenuFunction");
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].args[1], "3 /T=SysOp /S=\"" + std::string(64, 'r') + "\"");
    EXPECT_EQ(std::string(host.pageReason), typed.substr(0, 50)) << "the host keeps the reason as typed";
}

TEST(PageDialogue, AnEmptySettingTextShowsNothingAndTheDialogueGoesOn) {
    TestHost host;
    ChatConfig config = PageConfig(3);
    config.reason[0] = '\0';
    config.paging[0] = '\0';
    host.Caller("reason\r");
    host.music = {'C'};
    EXPECT_TRUE(Page(host, config).taken);
    EXPECT_TRUE(host.local.IsBlank(8));
    EXPECT_TRUE(host.local.IsBlank(15));
}

TEST(PageThroughTheEntry, ATakenPageRunsTheChatUntilEscape) {
    TestHost host;
    host.ini = {{"delay", "1"}, {"pagelen", "4"}, {"reason", kReason}, {"paging", kPaging}};
    host.Caller("Let us talk\r");
    host.music = {0, 'C'};
    host.LocalKey(0x1b);
    EXPECT_EQ(host.Run({"frundak", "page"}), 0) << "ends by itself, not by running out of keys";
    EXPECT_EQ(Plays(host), 2);
    EXPECT_EQ(host.timesPaged, 1);
    EXPECT_STREQ(host.pageReason, "Let us talk");
    const auto menu = host.CallsNamed("HostMenuFunction");
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0].args, (std::vector<std::string>{"20", "OFF /Q"})) << "the chat's first call";
    EXPECT_EQ(host.CallsNamed("HostChatEnd").size(), 1u);
    EXPECT_TRUE(host.CallsNamed("HostWaitForKeyIn").empty()) << "no message offer";
}

}  // namespace
}  // namespace frundak
