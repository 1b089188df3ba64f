// The host operations as the plug-in calls them through the table, on real descriptors: pipes play the
// sysop's console, a socket pair the caller's telnet line.
#include "node/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "node/node_channels.h"
#include "node/terminal_sysop.h"
#include "store/message_base.h"
#include "temp_folder.h"
#include "terminal_screen.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;

std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The descriptors come first, so that the console can take them.
struct Descriptors {
    Descriptors() {
        EXPECT_EQ(pipe(keys), 0);
        EXPECT_EQ(pipe(screen), 0);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
        fcntl(screen[0], F_SETFL, O_NONBLOCK);
        fcntl(line[1], F_SETFL, O_NONBLOCK);
    }
    ~Descriptors() {
        for (int fd : {keys[0], keys[1], screen[0], screen[1], line[1]}) close(fd);
    }
    int keys[2];
    int screen[2];
    int line[2];
    e2e::TempFolder scratch{"frundak-services"};
    std::filesystem::path folder = scratch.Path();
};

struct HostServicesTest : ::testing::Test, Descriptors {
    HostServicesTest() {
        channels.AttachCaller(line[0], "127.0.0.1");
        channels.SetCallerAnsi(true);
        ReadAvailable(line[1]);  // the telnet offers
    }

    template <typename Fn>
    Fn Op(int number) {
        return reinterpret_cast<Fn>(services.Tables()->services[number]);
    }
    void Local(std::string_view bytes) {
        ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void Caller(std::string_view bytes) {
        ASSERT_EQ(write(line[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string Shown() { return ReadAvailable(screen[0]); }
    std::string CallerGot() { return ReadAvailable(line[1]); }
    void WriteConfig(const std::string& name, std::string_view text) { std::ofstream(folder / name) << text; }
    std::string Log() { return e2e::ReadFile(folder / "host.log"); }
    // Polls until a key comes (each poll waits a second at most).
    signed char NextKey() {
        for (int i = 0; i < 200; ++i) {
            if (signed char key = Op<HostPollKeyFn>(HostOpPollKey)()) return key;
        }
        return 0;
    }

    LocalConsole console{keys[0], screen[1]};
    TerminalSysop sysop{console};
    HostLog log{(folder / "host.log").string()};
    NodeChannels channels{sysop, log, folder.string(), folder.string()};
    HostServices services{channels,
                          ServiceSettings{folder.string(), 0, false, {}, (folder / "sample").string()}};
};

TEST_F(HostServicesTest, PollKeyAnswersZeroWithoutAKeyAndTellsWhichSideTyped) {
    EXPECT_EQ(Op<HostPollKeyFn>(HostOpPollKey)(), 0);
    Local("s");
    EXPECT_EQ(NextKey(), 's');
    EXPECT_EQ(Op<HostLastKeyRemoteFn>(HostOpLastKeyRemote)(), 0);
    Caller("c");
    EXPECT_EQ(NextKey(), 'c');
    EXPECT_EQ(Op<HostLastKeyRemoteFn>(HostOpLastKeyRemote)(), 1);
}

TEST_F(HostServicesTest, PrintsToBothScreensAndFlushesWhenThePollFindsNoKey) {
    Op<HostPrintfFn>(HostOpPrintf)("%s %d\n", "x", 5);
    EXPECT_EQ(Shown(), "");  // held until the plug-in waits
    Op<HostPollKeyFn>(HostOpPollKey)();
    EXPECT_NE(Shown().find("x 5\r\n"), std::string::npos);
    EXPECT_EQ(CallerGot(), "x 5\r\n");
}

TEST_F(HostServicesTest, PrintsOnTheLocalScreenOnlyWhileRemoteOutputIsOff) {
    Op<HostSetRemoteOutputFn>(HostOpSetRemoteOutput)(0);
    Op<HostPrintfFn>(HostOpPrintf)("local");
    Op<HostSetRemoteOutputFn>(HostOpSetRemoteOutput)(1);
    Op<HostPutCharFn>(HostOpPutChar)('!');
    Op<HostPollKeyFn>(HostOpPollKey)();
    EXPECT_NE(Shown().find("local!"), std::string::npos);
    EXPECT_EQ(CallerGot(), "!");
}

TEST_F(HostServicesTest, WaitForKeyInTakesOnlyListedKeys) {
    Caller("xqY");
    EXPECT_EQ(Op<HostWaitForKeyInFn>(HostOpWaitForKeyIn)("yYnN"), 'Y');
    EXPECT_EQ(Op<HostPollKeyFn>(HostOpPollKey)(), 0);  // x and q are gone
}

TEST_F(HostServicesTest, InputLineEchoesPrintableKeysRubsOutAndKeepsNoControlBytes) {
    Caller(
        "ab\x1b\x01"
        "c\x7f"
        "d\r\n");
    char buffer[11];
    Op<HostInputLineFn>(HostOpInputLine)(buffer, 10, 128);
    EXPECT_STREQ(buffer, "abd");
    e2e::TerminalScreen seen;
    seen.Feed(Shown());
    EXPECT_EQ(seen.Row(1), "abd");
    EXPECT_EQ(CallerGot(), "abc\b \bd");
}

TEST_F(HostServicesTest, InputLineStopsAtTheMaximum) {
    Caller("abcdef\r");
    char buffer[4];
    Op<HostInputLineFn>(HostOpInputLine)(buffer, 3, 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(HostServicesTest, GetIniVarReadsThePluginsFileWithoutLetterCaseAndCutsTheValue) {
    WriteConfig("frundak.ini", "GRAVOK1=The Sysop\n");
    char buffer[37];
    EXPECT_EQ(Op<HostGetIniVarFn>(HostOpGetIniVar)("frundak", "Gravok1", buffer, 36), 1);
    EXPECT_STREQ(buffer, "The Sysop");
    EXPECT_EQ(Op<HostGetIniVarFn>(HostOpGetIniVar)("frundak", "Gravok1", buffer, 3), 1);
    EXPECT_STREQ(buffer, "The");
    EXPECT_EQ(Op<HostGetIniVarFn>(HostOpGetIniVar)("frundak", "Greet", buffer, 36), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Op<HostGetIniVarFn>(HostOpGetIniVar)("../frundak", "Gravok1", buffer, 36), 0);
}

// A configuration folder without the ini file (another program's, or made by hand) would leave every
// colour 0, black on black: the shipped sample's values stand in, and the log says so.
TEST_F(HostServicesTest, GetIniVarTakesTheSamplesValuesWhenTheFolderHasNoIniFile) {
    std::filesystem::create_directories(folder / "sample");
    WriteConfig("sample/frundak.ini", "colora1=14\n");
    char buffer[37];
    EXPECT_EQ(Op<HostGetIniVarFn>(HostOpGetIniVar)("frundak", "colora1", buffer, 36), 1);
    EXPECT_STREQ(buffer, "14");
    EXPECT_NE(Log().find((folder / "frundak.ini").string() + " is missing: the values of the shipped sample"),
              std::string::npos)
        << Log();
}

TEST_F(HostServicesTest, PlayMusicAnswersOneForAMissingTune) {
    EXPECT_EQ(Op<HostPlayMusicFn>(HostOpPlayMusic)("FRUNDAK", "CA"), 1);
}

// A tune that is there but cannot be played still rings the page for the sysop, with bells.
TEST_F(HostServicesTest, PlayMusicRingsBellsForATuneItRefusesAndSaysWhyOnce) {
    struct Case {
        const char* name;
        std::string tune;
        const char* logged;
    };
    const Case cases[] = {
        {"over 64 KiB", std::string(70 * 1024, '#'), "is longer than 65536 bytes"},
        {"a bad line", "440 10\nloud\n", "is longer than 65536 bytes"},  // said once a call: still the first
    };
    for (const Case& c : cases) {
        WriteConfig("frundak.tune", c.tune);
        Local("c");
        EXPECT_EQ(Op<HostPlayMusicFn>(HostOpPlayMusic)("FRUNDAK", "CA"), 'c') << c.name;
        EXPECT_NE(Shown().find('\a'), std::string::npos) << c.name << ": no bell rang";
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name << ": " << Log();
    }
    EXPECT_EQ(Log().find("Tune refused"), Log().rfind("Tune refused")) << "logged once a call: " << Log();
}

TEST_F(HostServicesTest, PlayMusicStopsOnTheSysopsKeyInEitherCaseAndReturnsItAsTyped) {
    WriteConfig("frundak.tune", "440 5000\n");
    Local("xc");
    EXPECT_EQ(Op<HostPlayMusicFn>(HostOpPlayMusic)("FRUNDAK", "CA"), 'c');
    EXPECT_EQ(Op<HostLastKeyRemoteFn>(HostOpLastKeyRemote)(), 0);
    EXPECT_NE(Shown().find('\a'), std::string::npos);  // the console's bell for the note
}

TEST_F(HostServicesTest, PlayMusicIgnoresTheCallersStopKeysAndKeepsThemForLater) {
    WriteConfig("frundak.tune", "440 20\n0 20\n");
    Caller("C");
    EXPECT_EQ(Op<HostPlayMusicFn>(HostOpPlayMusic)("FRUNDAK", "CA"), 0);
    EXPECT_EQ(NextKey(), 'C');
    EXPECT_EQ(Op<HostLastKeyRemoteFn>(HostOpLastKeyRemote)(), 1);
}

TEST_F(HostServicesTest, AwayThePageRingsNotTellsTheCallerAndGoesUnansweredAtOnce) {
    WriteConfig("frundak.tune", "440 5000\n");
    int started = 0;
    int asked = 0;
    ServiceSettings settings{folder.string(), 0, false, {}, {}};
    settings.page.started = [&](std::string_view) { ++started; };
    settings.away = [&] {
        ++asked;
        return std::string("The sysop is not available now. Chat hours today: 18:00-23:00.");
    };
    HostServices away{channels, settings};
    away.BeginRun();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(away.PlayMusic("FRUNDAK", "CA"), 0);
    EXPECT_EQ(away.PlayMusic("FRUNDAK", "CA"), 0);  // every play of the page ends so
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    channels.Flush();
    EXPECT_EQ(started, 1);  // the page hook and the consoles still hear of the page
    EXPECT_EQ(asked, 1);
    e2e::TerminalScreen caller;
    caller.Feed(CallerGot());
    EXPECT_EQ(caller.Row(22), "The sysop is not available now. Chat hours today: 18:00-23:00.");
    EXPECT_EQ(Shown().find('\a'), std::string::npos);  // no tune
    EXPECT_NE(Log().find("Page while the sysop is away"), std::string::npos);
    away.EndRun();
}

TEST_F(HostServicesTest, FlushLocalKeysDropsTheSysopsTypeAheadAndStuffLeavesOneKey) {
    Local("abc");
    Caller("z");
    NextKey();  // reads what came: a from the sysop
    services.Platform()->FlushLocalKeys();
    services.Platform()->StuffLocalKey(13, 0);
    EXPECT_EQ(NextKey(), 'z');
    EXPECT_EQ(NextKey(), '\r');
    EXPECT_EQ(Op<HostLastKeyRemoteFn>(HostOpLastKeyRemote)(), 0);
    EXPECT_EQ(Op<HostPollKeyFn>(HostOpPollKey)(), 0);
}

TEST_F(HostServicesTest, OffersLocalExtendedKeysToTheHandlerAndNeverToPollKey) {
    static std::vector<uint16_t> offered;
    offered.clear();
    Op<HostInstallHandlerFn>(HostOpInstallHandler)(HOST_HANDLER_LOCAL_KEY, [](uint16_t key) -> int16_t {
        offered.push_back(key);
        return key == 0x2E00 ? 1 : 0;
    });
    std::optional<NodeEvent> hostKey;
    channels.SetCallEvents(CallEvents{[](SysopCommand command) { return command == SysopCommand::HangUp; },
                                      [&](const NodeEvent& event) { hostKey = event; }});
    Local(
        "\x1b"
        "c\x1b[A\x1bhx");
    EXPECT_EQ(NextKey(), 'x');
    EXPECT_EQ(offered, (std::vector<uint16_t>{0x2E00, 0x4800, 0x2300, 'x'}));
    ASSERT_TRUE(hostKey);
    EXPECT_TRUE(std::holds_alternative<SysopCommand>(*hostKey));
}

TEST_F(HostServicesTest, ThrowsCarrierLostOnceTheCallerHasHungUp) {
    close(line[1]);
    line[1] = -1;
    EXPECT_THROW(for (int i = 0; i < 200; ++i) Op<HostPollKeyFn>(HostOpPollKey)(), CarrierLost);
    EXPECT_THROW(Op<HostPrintfFn>(HostOpPrintf)("late"), CarrierLost);
    EXPECT_NE(Log().find("Carrier lost"), std::string::npos);
}

TEST_F(HostServicesTest, StatusFunctionHidesAndShowsTheStatusLineQuietly) {
    EXPECT_EQ(Op<HostMenuFunctionFn>(HostOpMenuFunction)(20, "OFF /Q"), 0);
    EXPECT_FALSE(channels.Status().Visible());
    Op<HostMenuFunctionFn>(HostOpMenuFunction)(20, "ON /Q");
    EXPECT_TRUE(channels.Status().Visible());
    Op<HostPollKeyFn>(HostOpPollKey)();
    EXPECT_EQ(CallerGot(), "");  // nothing for the caller
}

TEST_F(HostServicesTest, SpinFlushesTheOutputFirst) {
    Op<HostPrintfFn>(HostOpPrintf)("frame");
    services.Platform()->Spin(150000);
    EXPECT_NE(Shown().find("frame"), std::string::npos);
}

// Pacing pauses at 100 ns a step, on a node without a caller.
struct PacedServices : Descriptors {
    PacedServices() { close(line[0]); }  // no caller on this one
    LocalConsole console{keys[0], screen[1]};
    TerminalSysop sysop{console};
    HostLog log{(folder / "host.log").string()};
    NodeChannels channels{sysop, log, folder.string(), folder.string()};
    HostServices services{channels, ServiceSettings{folder.string(), 100, false, {}, ""}};
};

// A key waiting behind a pause cuts it short at once, however fresh the key: the plug-in takes it next,
// before the node reads anything more. (A pause of 20 s; the test ends long before.)
TEST(HostServicesPacing, APauseIsLeftOutWhileAKeyWaits) {
    PacedServices paced;
    paced.channels.Keys().Push(NodeKey{'x', KeySide::Local});
    ASSERT_EQ(write(paced.keys[1], "y", 1), 1);  // typed meanwhile: read at the next wait
    const auto start = KeyClock::now();
    paced.services.Platform()->Spin(200'000'000);
    EXPECT_LT(KeyClock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(paced.channels.Keys().Size(), 1u) << "the pause did not wait: y is still unread";
}

// With no key waiting the pause is the plug-in's own, to its end.
TEST(HostServicesPacing, APauseWithNoKeyWaitingLastsItsLength) {
    PacedServices paced;
    const auto start = KeyClock::now();
    paced.services.Platform()->Spin(2'000'000);  // 200 ms
    EXPECT_GE(KeyClock::now() - start, std::chrono::milliseconds(200));
}

// The poll waits for the next key, not a short step: a node typed to wakes for the keys alone.
TEST_F(HostServicesTest, PollKeyWaitsForAKeyThatComesAMomentLater) {
    Local("a");
    ASSERT_EQ(NextKey(), 'a');
    std::thread typist([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Local("b");
    });
    const signed char key = Op<HostPollKeyFn>(HostOpPollKey)();
    typist.join();
    EXPECT_EQ(key, 'b');
}

// --- whose keys made the last line ---

TEST_F(HostServicesTest, InputLineNotesWhetherAnyKeyOfTheLineCameFromTheCaller) {
    char buffer[40];
    Local("/etc/motd\r");
    Op<HostInputLineFn>(HostOpInputLine)(buffer, 39, 0);
    EXPECT_STREQ(buffer, "/etc/motd");
    EXPECT_FALSE(channels.CallerTypedLastLine());

    Local("/etc/");
    Caller("passwd\r");
    Op<HostInputLineFn>(HostOpInputLine)(buffer, 39, 0);
    EXPECT_TRUE(channels.CallerTypedLastLine());

    Local("news");
    Caller("\r");  // Enter alone is the caller's too
    Op<HostInputLineFn>(HostOpInputLine)(buffer, 39, 0);
    EXPECT_TRUE(channels.CallerTypedLastLine());

    Local("news\r");
    Op<HostInputLineFn>(HostOpInputLine)(buffer, 39, 0);
    EXPECT_FALSE(channels.CallerTypedLastLine());  // each line starts afresh
}

// --- how each page ended ---

// A page run as the plug-in's dialogue drives the services: each case's script, then the run's end.
struct PageOutcomeCase {
    const char* what;
    std::function<void(HostServicesTest&, HostServices&)> script;
    PageOutcome outcome;
    std::string reason;
    bool lineLost = false;
};

void TypeReason(HostServicesTest& test, HostServices& paged, std::string_view typed, bool taken) {
    test.Caller(typed);
    char reason[80];
    paged.InputLine(reason, 79, 128);
    if (taken) ++paged.Call().timesPaged;
}

TEST_F(HostServicesTest, TellsOnceHowEveryPageEndedWithTheReasonAsTyped) {
    const PageOutcomeCase cases[] = {
        {"the sysop takes it",
         [](HostServicesTest& t, HostServices& s) {
             TypeReason(t, s, "need help\r", true);
             t.Local("c");
             EXPECT_EQ(s.PlayMusic("FRUNDAK", "CA"), 'c');
         },
         PageOutcome::Taken, "need help"},
        {"the sysop turns it down",
         [](HostServicesTest& t, HostServices& s) {
             TypeReason(t, s, "need help\r", true);
             t.Local("A");
             EXPECT_EQ(s.PlayMusic("FRUNDAK", "CA"), 'A');
         },
         PageOutcome::Refused, "need help"},
        {"it rings to its end",
         [](HostServicesTest& t, HostServices& s) {
             TypeReason(t, s, "anyone there?\r", true);
             t.WriteConfig("frundak.tune", "440 10\n");
             EXPECT_EQ(s.PlayMusic("FRUNDAK", "CA"), 0);
             EXPECT_EQ(s.PlayMusic("FRUNDAK", "CA"), 0);
             t.Caller("n");
             EXPECT_EQ(s.WaitForKeyIn("yYnN"), 'n');  // the offer of a message: the page is over
         },
         PageOutcome::NotAnswered, "anyone there?"},
        {"no tune to ring with",
         [](HostServicesTest& t, HostServices& s) {
             TypeReason(t, s, "anyone there?\r", true);
             std::filesystem::remove(t.folder / "frundak.tune");
             EXPECT_EQ(s.PlayMusic("FRUNDAK", "CA"), 1);
         },
         PageOutcome::NotAnswered, "anyone there?"},
        {"a page of no plays starts the chat",
         [](HostServicesTest& t, HostServices& s) {
             TypeReason(t, s, "chat now\r", true);
             s.MenuFunction(20, "OFF /Q");
         },
         PageOutcome::Taken, "chat now"},
        {"the caller gives a reason too short",
         [](HostServicesTest& t, HostServices& s) { TypeReason(t, s, "hi\r", false); },
         PageOutcome::CallerGaveUp, "hi"},
        {"the caller has paged as often as a call may", [](HostServicesTest&, HostServices&) {},
         PageOutcome::OverLimit, ""},
        {"the line drops while it rings",
         [](HostServicesTest& t, HostServices& s) {
             TypeReason(t, s, "are you there\r", true);
             t.WriteConfig("frundak.tune", "440 10\n");
             EXPECT_EQ(s.PlayMusic("FRUNDAK", "CA"), 0);
         },
         PageOutcome::LineDropped, "are you there", true},
    };
    for (const PageOutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig("frundak.tune", "440 5000\n");
        std::vector<PageRecord> over;
        int ended = 0;
        ServiceSettings settings{folder.string(), 0, false, {}, {}};
        settings.page.ended = [&] { ++ended; };
        settings.page.over = [&](const PageRecord& page) { over.push_back(page); };
        HostServices paged{channels, settings};
        paged.BeginRun(true);
        c.script(*this, paged);
        if (c.outcome == PageOutcome::NotAnswered && ended == 1) {
            EXPECT_EQ(over.size(), 1u) << "told before the run ends, as the offer of a message is made";
        }
        paged.EndRun(c.lineLost);
        ASSERT_EQ(over.size(), 1u);
        EXPECT_EQ(over[0].outcome, c.outcome) << PageOutcomeText(over[0].outcome);
        EXPECT_EQ(over[0].reason, c.reason);
        EXPECT_EQ(over[0].address, "127.0.0.1");
        EXPECT_LE(std::abs(over[0].when - static_cast<int64_t>(std::time(nullptr))), 5);
        Shown();
        CallerGot();
    }
}

TEST_F(HostServicesTest, TellsNoPageOfARunThatIsNoPage) {
    int told = 0;
    ServiceSettings settings{folder.string(), 0, false, {}, {}};
    settings.page.over = [&](const PageRecord&) { ++told; };
    HostServices chat{channels, settings};
    chat.BeginRun(false);
    chat.MenuFunction(20, "OFF /Q");
    chat.EndRun(true);
    EXPECT_EQ(told, 0);
}

// Outside the hours the host answers the page before the plug-in's dialogue: the hours first, then the
// offer in the sysop's own words, and neither the plug-in's "please hold on" nor its bar.
TEST_F(HostServicesTest, APageOutsideTheHoursHearsTheDaysHoursFirstThenTheOfferOfAMessage) {
    WriteConfig("frundak.ini", "msg=Leave the sysop a message? (Y/N)\narea=7\n");
    int started = 0;
    std::vector<PageRecord> over;
    std::string notice;
    ServiceSettings settings{folder.string(), 0, false, {}, {}};
    settings.page.started = [&](std::string_view) { ++started; };
    settings.page.over = [&](const PageRecord& page) { over.push_back(page); };
    settings.away = [&] { return notice; };
    HostServices paging{channels, settings};

    paging.BeginRun(true);
    EXPECT_FALSE(paging.TurnAwayPage("frundak"));  // the sysop is there: the plug-in's dialogue runs
    paging.EndRun();
    ASSERT_EQ(over.size(), 1u);  // (a page that, here, asked nothing)
    over.clear();

    notice = "The sysop is not available now. Chat hours today: 18:00-23:00.";
    paging.BeginRun(true);
    Caller("yLate night\rHello there\r/S\rx");
    EXPECT_TRUE(paging.TurnAwayPage("frundak"));
    paging.EndRun();
    e2e::TerminalScreen caller;
    caller.Feed(CallerGot());
    EXPECT_EQ(started, 1);  // the page hook and the consoles still hear of the page
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].outcome, PageOutcome::OutsideHours);
    EXPECT_EQ(over[0].reason, "");
    EXPECT_NE(Log().find("Page while the sysop is away: " + notice), std::string::npos) << Log();
    EXPECT_EQ(Shown().find('\a'), std::string::npos);  // no tune
    const std::vector<Message> messages = MessageBase(MessageBasePath(folder.string())).List();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].area, 7);
    EXPECT_EQ(messages[0].to, "SysOp");
    EXPECT_EQ(messages[0].subject, "Late night");

    // Before the message writer took the screen: the hours on the third row, the offer two below.
    e2e::TerminalScreen offer;
    paging.BeginRun(true);
    Caller("n");
    EXPECT_TRUE(paging.TurnAwayPage("frundak"));
    paging.EndRun();
    offer.Feed(CallerGot());
    EXPECT_EQ(offer.Row(3), " " + notice);
    EXPECT_EQ(offer.Row(5), " Leave the sysop a message? (Y/N)");
    EXPECT_FALSE(offer.Contains("hold on"));
}

// CTRL-D: the plug-in appends the panes to frundak.dmp in its current folder and says nothing; the
// sysop's bottom row says where they went, or that they went nowhere.
TEST_F(HostServicesTest, TellsTheSysopWhereTheDumpWentAndWhenItWentNowhere) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::vector<std::string> told;
    ServiceSettings settings{folder.string(), 0, false, {}, {}};
    settings.sysopNotice = [&](std::string_view text) { told.emplace_back(text); };
    HostServices chat{channels, settings};
    chat.BeginRun(false);
    chat.MenuFunction(20, "OFF /Q");
    const auto key = [&] {
        for (int i = 0; i < 200; ++i) {
            if (signed char got = chat.PollKey()) return got;
        }
        return static_cast<signed char>(0);
    };

    Local("\x04");
    EXPECT_EQ(key(), 4);
    std::ofstream(folder / "frundak.dmp", std::ios::app) << "both panes\n";  // the plug-in's dump
    Caller("x");
    EXPECT_EQ(key(), 'x');
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "CTRL-D: both panes are added to " + (folder / "frundak.dmp").string());

    Local("\x04");
    EXPECT_EQ(key(), 4);  // the dump could not be written this time
    Caller("\x04");
    EXPECT_EQ(key(), 4);  // the caller's CTRL-D is no dump
    chat.EndRun();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "CTRL-D: nothing could be added to " + (folder / "frundak.dmp").string() +
                           "; the host log says why");
    std::filesystem::current_path(before);
}

}  // namespace
}  // namespace frundak::console
