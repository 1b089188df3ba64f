// Text from outside on its way to a terminal, by every way in: the names of a drop file (a door run
// by a board's DOOR32.SYS), a UTF-8 caller's typing on telnet and SSH, a WebSocket's plain text and a
// UTF-8 text file shown. Each goes into code page 437 by the one rule (codec/cp437.h), so a character
// never reaches a screen as a control byte and never vanishes; the screens are read as a person sees
// them. The real host and plug-in run; nothing sleeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "../door/door_rig.h"
#include "../door/drop_files.h"
#include "codec/cp437.h"
#include "door/drop_file.h"
#include "host_process.h"
#include "ssh_caller.h"
#include "telnet_client.h"
#include "web_caller.h"

namespace frundak::e2e {
namespace {

using console::test::Bbsdev;
using console::test::Door32;
using console::test::DoorSys;
using console::test::DropText;

constexpr int kDoorNode = 3;  // the door rig's node folder

// A name that would clear the screen, home the cursor and blink if its glyphs were sent as their code
// page 437 bytes (← is ESC there).
constexpr char kGlyphName[] = "Eve←[2J←[H←[5mX";
constexpr char kGlyphNameShown[] = "Eve<-[2J<-[H<-[5mX";

// True when no cell of the screen blinks.
bool NothingBlinks(const TerminalScreen& screen) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (screen.Blinks(column, row)) return false;
        }
    }
    return true;
}

// The port of a way in from the board's start line in the host log ("web callers on ADDRESS:PORT").
int PortFromLog(const NodeFolders& folders, const std::string& way) {
    const std::string marker = way + " on 127.0.0.1:";
    std::string log;
    Eventually([&] {
        log = folders.Log();
        return log.find(marker) != std::string::npos;
    });
    const std::size_t at = log.find(marker);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + marker.size());
}

// What the door keeps of every name field of each drop format: the board's one rule, and no control.
TEST(DropFileNames, TakeGlyphsOfControlsAsTheirLookAlikes) {
    using namespace console;
    const std::string name = kGlyphName;
    const std::string shown = kGlyphNameShown;
    const DropParse door32 = ParseDoor32Sys(Door32("2", "7", "Evil " + name, name, "60"));
    ASSERT_TRUE(door32.file) << door32.error;
    EXPECT_EQ(door32.file->callerName, shown);
    EXPECT_EQ(door32.file->bbsSoftware, "Evil " + shown);
    const DropParse doorSys = ParseDoorSys(DoorSys("0", "60", "•Bob♪"));
    ASSERT_TRUE(doorSys.file) << doorSys.error;
    EXPECT_EQ(doorSys.file->callerName,
              "\xF9"
              "Bob?");
    const DropParse dorinfo =
        ParseDorinfo(DropText(13, {{1, "¶ Board §"}, {7, "Ann—Marie"}, {8, "“O’Neil”"}}), '1');
    ASSERT_TRUE(dorinfo.file) << dorinfo.error;
    EXPECT_EQ(dorinfo.file->bbsName, "? Board ?");
    EXPECT_EQ(dorinfo.file->callerName, "Ann-Marie \"O'Neil\"");
    std::string bbsdev = Bbsdev("stdio", "", name, "");
    bbsdev.replace(bbsdev.find("Test Board"), 10, "Board ◘" + name);
    const DropParse parsed = ParseBbsdevDrp(bbsdev, 0);
    ASSERT_TRUE(parsed.file) << parsed.error;
    EXPECT_EQ(parsed.file->callerName, shown);
    EXPECT_EQ(parsed.file->bbsName, "Board ?" + shown);
}

// A board hands the door a DOOR32.SYS naming the caller in glyphs of control bytes: the chat draws
// the name's look-alike, and the caller's screen is neither cleared nor set blinking by it.
TEST(OutsideText, ADoorDrawsADropFilesNameWithoutSteeringTheCallersTerminal) {
    DoorFolders folders;
    TcpPair pair = ConnectedPair();
    folders.WriteDrop("DOOR32.SYS", Door32("2", std::to_string(pair.board), std::string("Evil ") + kGlyphName,
                                           kGlyphName, "30", "\n"));
    DoorProcess door(DoorStart{folders.Args(), {{"SBBSCTRL", folders.ctrl}}, {pair.board}});
    PlainCaller caller(pair.caller);
    LinkConsole sysop(folders.run, kDoorNode);
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    ASSERT_TRUE(caller.WaitForRow(14, std::string("[") + kGlyphNameShown + "]")) << caller.Screen().Text();
    ASSERT_TRUE(sysop.WaitFor(std::string("[") + kGlyphNameShown + "]")) << sysop.Screen().Text();
    caller.Drain();
    const TerminalScreen& screen = caller.Screen();
    EXPECT_EQ(screen.Glyph(1, 2), "┌") << screen.Text();  // the frames drawn before the name stand
    EXPECT_EQ(screen.Glyph(1, 14), "┌");
    EXPECT_TRUE(screen.Contains(kGreeting));
    EXPECT_TRUE(NothingBlinks(screen)) << screen.Text();
    EXPECT_EQ(caller.Received().find("\x1b[5m"), std::string::npos);
    EXPECT_NE(folders.node.Log().find(std::string("Door call of ") + kGlyphNameShown +
                                      " (telnet door under Evil " + kGlyphNameShown + ")"),
              std::string::npos)
        << folders.node.Log();
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitExit(), 0) << door.Errors();
    close(pair.board);
}

struct BoardCall : ::testing::Test {
    // At the name prompt: the name typed shows after the prompt, which stands; then the greeting.
    template <typename Caller>
    void LogIn(Caller& caller, std::string_view typed, const std::string& shown) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(typed);
        ASSERT_TRUE(caller.WaitFor(std::string(kNamePrompt) + " " + shown)) << caller.Screen().Text();
        EXPECT_TRUE(caller.Screen().Contains("Frundak node")) << caller.Screen().Text();
        EXPECT_TRUE(NothingBlinks(caller.Screen())) << caller.Screen().Text();
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitFor("Hello, " + shown + ".")) << caller.Screen().Text();
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
        ASSERT_TRUE(sysop.WaitFor("Hello, " + shown + ".")) << sysop.Screen().Text();
    }

    template <typename Caller>
    void PageAndTakeTheChat(Caller& caller) {
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type("I would like to chat\r");
        ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
        sysop.Type("c");
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    }

    NodeFolders folders;
    SysopConsole sysop{folders.HostArgs({"--nodes", "2", "--ssh", "127.0.0.1:0", "--web", "127.0.0.1:0"})};
};

// A UTF-8 caller's typing, at the name prompt and in the chat: what code page 437 lacks comes as its
// look-alike or '?', never as nothing and never as a control.
TEST_F(BoardCall, AUtf8CallersTypingReachesTheSysopAsLookAlikes) {
    CallerTerminal caller(sysop.ListenPort(), CallerOptions{"XTERM-256COLOR", true, true});
    LogIn(caller, kGlyphName, kGlyphNameShown);
    PageAndTakeTheChat(caller);
    struct Case {
        const char* typed;
        const char* seen;
    };
    const Case cases[] = {
        {"a—b", "a-b"},     {"“quoted”", "\"quoted\""}, {"‘it’s’", "'it's'"}, {"wait…", "wait..."},
        {"é à ï", "é à ï"}, {"5€ ™", "5EUR (TM)"},      {"f😀g", "f?g"},       {"•♪§", "∙??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        caller.Type(std::string(c.typed) + "\r");
        EXPECT_TRUE(sysop.WaitFor(c.seen)) << sysop.Screen().Text();
        EXPECT_TRUE(caller.WaitFor(c.seen)) << caller.Screen().Text();
    }
    EXPECT_TRUE(NothingBlinks(caller.Screen()));
}

// The user name of an SSH login is offered only when it is plain ASCII; the same name typed comes as
// its look-alike.
TEST_F(BoardCall, AnSshUserNameOfControlGlyphsNeverReachesTheScreenAsControls) {
    SshCaller caller(PortFromLog(folders, "SSH"), SshCallerOptions{"xterm", true, kGlyphName, {}});
    ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
    caller.Drain();
    EXPECT_FALSE(caller.Screen().Contains("(Enter for")) << caller.Screen().Text();
    LogIn(caller, kGlyphName, kGlyphNameShown);
}

// A WebSocket client of the plain subprotocol: each byte as the code point U+00xx, both ways, on a
// code page 437 screen; the ANSI probe answered.
class PlainWebCaller {
public:
    explicit PlainWebCaller(int port) : web(port, "plain") {}

    const std::string& Head() const { return web.Head(); }
    const TerminalScreen& Screen() const { return screen; }
    void Type(std::string_view text) { web.Type(text); }
    bool WaitFor(std::string_view text) {
        return web.WaitUntil([&] { return Shown().Contains(text); });
    }

private:
    // The screen with what came since it was last shown.
    const TerminalScreen& Shown() {
        const std::string_view fresh = std::string_view(web.Received()).substr(shown);
        shown = web.Received().size();
        screen.Feed(fresh);
        if (fresh.find("\x1b[6n") != std::string_view::npos) web.Type("\x1b[1;1R");
        return screen;
    }

    WebCaller web;
    std::size_t shown = 0;
    TerminalScreen screen{true};
};

TEST_F(BoardCall, AWebSocketsPlainTextGoesIntoCodePage437ByTheSameRule) {
    sysop.ListenPort();
    PlainWebCaller caller(PortFromLog(folders, "web callers"));
    ASSERT_NE(caller.Head().find("101 Switching Protocols"), std::string::npos) << caller.Head();
    // Code points past U+00FF are characters; those below are bytes (0xE9 is Θ in code page 437).
    LogIn(caller, "Eve←[2J—X\u00e9", "Eve<-[2J-XΘ");
}

// A text file in UTF-8 is shown in code page 437 by the rule; an ANSI file keeps its escapes.
TEST_F(BoardCall, AUtf8TextFileShowsItsCharactersAndNoControls) {
    folders.WriteConfigFile("text/news.txt", std::string(kGlyphName) + "\r\n• one — “two”…\r\n");
    CallerTerminal caller(sysop.ListenPort());
    LogIn(caller, "Ann", "Ann");
    PageAndTakeTheChat(caller);
    sysop.Type("\x14");
    ASSERT_TRUE(sysop.WaitFor("Enter FileName")) << sysop.Screen().Text();
    sysop.Type("news\r");
    ASSERT_TRUE(caller.WaitFor("Press a key to go on.")) << caller.Screen().Text();
    ASSERT_TRUE(sysop.WaitFor("Press a key to go on.")) << sysop.Screen().Text();
    for (const TerminalScreen* screen : {&caller.Screen(), &sysop.Screen()}) {
        EXPECT_EQ(screen->Row(1), kGlyphNameShown) << screen->Text();
        EXPECT_EQ(screen->Row(2), "∙ one - \"two\"...");
        EXPECT_TRUE(NothingBlinks(*screen));
    }
    caller.Type("k");
}

}  // namespace
}  // namespace frundak::e2e
