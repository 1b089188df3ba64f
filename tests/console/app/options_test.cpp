// The command line: the node's options, the sysop's commands, and errors that name the option.
#include "app/options.h"

#include <gtest/gtest.h>

#include <map>

#include "app/option_table.h"
#include "door/door_arguments.h"

namespace frundak::console {
namespace {

ParsedOptions Parse(std::vector<std::string> args) { return ParseOptions(args); }

TEST(Options, DefaultToTheLoopbackPortAndLookUpTheFolders) {
    const ParsedOptions parsed = Parse({});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.listenAddress, "127.0.0.1");
    EXPECT_EQ(parsed.options.listenPort, 2323);
    EXPECT_EQ(parsed.options.configFolder, "");
    EXPECT_EQ(parsed.options.dataFolder, "");
    EXPECT_EQ(parsed.options.runFolder, "");
    EXPECT_EQ(parsed.options.spinNanoseconds, 100);
    EXPECT_FALSE(parsed.options.charset.has_value());
    EXPECT_FALSE(parsed.options.transcripts);
}

TEST(Options, ReadEveryOptionInBothForms) {
    const ParsedOptions parsed =
        Parse({"--config", "cfg", "--data=d", "--run", "r", "--listen", "0.0.0.0:23", "--plugin", "p.so",
               "--charset=utf8", "--spin-ns", "0", "--transcripts"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.configFolder, "cfg");
    EXPECT_EQ(parsed.options.dataFolder, "d");
    EXPECT_EQ(parsed.options.runFolder, "r");
    EXPECT_EQ(parsed.options.listenAddress, "0.0.0.0");
    EXPECT_EQ(parsed.options.listenPort, 23);
    EXPECT_EQ(parsed.options.pluginFile, "p.so");
    EXPECT_EQ(parsed.options.charset, Charset::Utf8);
    EXPECT_EQ(parsed.options.spinNanoseconds, 0);
    EXPECT_TRUE(parsed.options.transcripts);
}

TEST(Options, TakeABoardOfAThousandNodes) {
    const ParsedOptions parsed = Parse({"--nodes", "1000"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.nodes, 1000);
}

TEST(Options, TakeLocalWithAndWithoutThePageParameter) {
    EXPECT_EQ(Parse({"--local", "page"}).options.localParameter, "page");
    EXPECT_EQ(Parse({"--local=PAGE"}).options.localParameter, "PAGE");
    const ParsedOptions alone = Parse({"--local", "--spin-ns", "5"});
    EXPECT_TRUE(alone.options.local);
    EXPECT_EQ(alone.options.localParameter, "");
    EXPECT_EQ(alone.options.spinNanoseconds, 5);
    const ParsedOptions empty = Parse({"--local", ""});
    EXPECT_EQ(empty.error, "");
    EXPECT_TRUE(empty.options.local);
    EXPECT_EQ(empty.options.command, "");
}

TEST(Options, TakeTheSysopsCommandsWithTheirArguments) {
    const ParsedOptions unlock = Parse({"unlock", "Mallory", "--data", "d"});
    EXPECT_EQ(unlock.error, "");
    EXPECT_EQ(unlock.options.command, "unlock");
    EXPECT_EQ(unlock.options.commandArgs, std::vector<std::string>{"Mallory"});
    EXPECT_EQ(unlock.options.dataFolder, "d");
    EXPECT_EQ(Parse({"--data", "d", "messages", "3"}).options.commandArgs, std::vector<std::string>{"3"});
    const ParsedOptions list = Parse({"unlock", "--list", "--data=d"});
    EXPECT_EQ(list.error, "");
    EXPECT_EQ(list.options.commandArgs, std::vector<std::string>{"--list"});
    EXPECT_EQ(list.options.dataFolder, "d");
    EXPECT_EQ(Parse({"messages", "--help"}).options.commandArgs, std::vector<std::string>{"--help"});
    const ParsedOptions chats = Parse({"chats", "2026-12-25-node1-Ann.txt", "--data", "d"});
    EXPECT_EQ(chats.error, "");
    EXPECT_EQ(chats.options.command, "chats");
    EXPECT_EQ(chats.options.commandArgs, std::vector<std::string>{"2026-12-25-node1-Ann.txt"});
    const ParsedOptions pages = Parse({"pages", "5", "--run", "r"});
    EXPECT_EQ(pages.error, "");
    EXPECT_EQ(pages.options.command, "pages");
    EXPECT_EQ(pages.options.commandArgs, std::vector<std::string>{"5"});
    EXPECT_EQ(pages.options.runFolder, "r");
    const ParsedOptions init = Parse({"init", "board", "--config", "c"});
    EXPECT_EQ(init.error, "");
    EXPECT_EQ(init.options.command, "init");
    EXPECT_EQ(init.options.commandArgs, std::vector<std::string>{"board"});
}

TEST(Options, KeepTheChatHoursAndTheFurtherWaysInForTheBoard) {
    const ParsedOptions parsed =
        Parse({"--hours", "daily=18:00-23:00", "--hours=sunday=", "--hours", "daily=08:00-09:00",
               "--transcripts", "--ssh", "0.0.0.0:2222", "--ssh-legacy", "--web=127.0.0.1:8080",
               "--web-origin", "https://bbs.example.org", "--web-proxy", "127.0.0.1", "--man", "5"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.hours, (std::map<std::string, std::string>{{"daily", "08:00-09:00"},
                                                                        {"sunday", ""}}));  // the last wins
    EXPECT_TRUE(parsed.options.transcripts);
    EXPECT_EQ(parsed.options.sshAddress, "0.0.0.0");
    EXPECT_EQ(parsed.options.sshPort, 2222);
    EXPECT_TRUE(parsed.options.sshLegacy);
    EXPECT_EQ(parsed.options.webAddress, "127.0.0.1");
    EXPECT_EQ(parsed.options.webPort, 8080);
    EXPECT_EQ(parsed.options.webOrigins, std::vector<std::string>{"https://bbs.example.org"});
    EXPECT_EQ(parsed.options.webProxy, "127.0.0.1");
    EXPECT_EQ(parsed.options.man, 5);
    EXPECT_EQ(Parse({"--man"}).options.man, 1);
}

TEST(Options, NameTheOptionAndWhatItExpects) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    for (const Case& bad : {
             Case{{"--listen", "2323"}, "--listen: expected ADDRESS:PORT"},
             Case{{"--listen", "127.0.0.1:99999"}, "--listen: expected ADDRESS:PORT"},
             Case{{"--listen", "127.0.0.1:"}, "--listen: expected ADDRESS:PORT"},
             Case{{"--charset", "latin1"}, "--charset: expected auto, cp437 or utf8"},
             Case{{"--spin-ns", "-3"}, "--spin-ns: expected a number"},
             Case{{"--config"}, "--config: expected a folder"},
             Case{{"--frobnicate"}, "unknown option --frobnicate"},
             Case{{"--hours", "weekdays=09:00-17:00"},
                  "--hours: expected DAY=RANGES with DAY daily or monday"},
             Case{{"--hours", "friday=9-5"}, "--hours: friday: expected HH:MM-HH:MM"},
             Case{{"--ssh", "everywhere"}, "--ssh: expected ADDRESS:PORT"},
             Case{{"--web-origin="}, "--web-origin: expected an origin"},
             Case{{"--man=3"}, "--man: expected 1 or 5"},
             Case{{"chat"}, "unknown command \"chat\""},
             Case{{"--local", "chat"}, "--local: takes page or nothing (the chat), not \"chat\""},
             Case{{"--local=pager"}, "--local: takes page or nothing"},
             Case{{"--run"}, "--run: expected a folder"},
             Case{{"--nodes", "1001"}, "--nodes: expected a number from 1 to 1000"},
             Case{{"--nodes", "0"}, "--nodes: expected a number from 1 to 1000"},
             Case{{"--web", "8080"}, "--web: expected ADDRESS:PORT"},
             Case{{"--web-origin", "portal.example"}, "--web-origin: expected an origin"},
             Case{{"--web-proxy", "proxy.example"}, "--web-proxy: expected the proxy's numeric address"},
             Case{{"node", "--web-call", "ssh"}, "--web-call: expected telnet, binary or plain"},
             Case{{"--web-url", "bbs.example.org"}, "--web-url: expected an http: or https: address"},
             Case{{"--web-url", "ftp://bbs.example.org"}, "--web-url: expected an http: or https: address"},
             Case{{"--web-url", "https://bbs.example.org/board"},
                  "--web-url: expected the board's address alone"},
             Case{{"--web-url", "https://ann@bbs.example.org"},
                  "--web-url: expected the board's address alone"},
             Case{{"--push-contact", "sysop@bbs.example.org"},
                  "--push-contact: expected mailto:ADDRESS or an https: URL"},
             Case{{"--push-contact", "http://bbs.example.org"}, "--push-contact: expected mailto:ADDRESS"},
             Case{{"--push-contact", "mailto:"}, "--push-contact: mailto: names no address"},
             Case{{"--push-contact", "mailto:a@b\r\nBcc: c@d"}, "--push-contact: a contact holds no blank"},
         }) {
        EXPECT_NE(Parse(bad.args).error.find(bad.error), std::string::npos) << Parse(bad.args).error;
    }
}

TEST(Options, TakeTheWebSideAndAWebCallsNode) {
    const ParsedOptions board = Parse({"--web", "[::1]:8080", "--web-origin", "https://a.example",
                                       "--web-origin=http://b.example:81", "--web-proxy", "127.0.0.1"});
    EXPECT_EQ(board.error, "");
    EXPECT_EQ(board.options.webAddress, "::1");
    EXPECT_EQ(board.options.webPort, 8080);
    EXPECT_EQ(board.options.webOrigins,
              (std::vector<std::string>{"https://a.example", "http://b.example:81"}));
    EXPECT_EQ(board.options.webProxy, "127.0.0.1");
    EXPECT_EQ(Parse({}).options.webPort, -1);  // off unless given
    const ParsedOptions node =
        Parse({"node", "--node", "2", "--socket", "3", "--web-call", "binary", "--address", "203.0.113.4"});
    EXPECT_EQ(node.error, "");
    EXPECT_EQ(node.options.webCall, "binary");
    EXPECT_EQ(node.options.callerAddress, "203.0.113.4");
}

TEST(Options, TakeTheBoardsAddressForLinksAsAnOriginAndThePushContactAsGiven) {
    struct Case {
        const char* given;
        const char* origin;
    };
    for (const Case& c :
         {Case{"https://bbs.example.org", "https://bbs.example.org"},
          Case{"https://bbs.example.org/", "https://bbs.example.org"},
          Case{"https://bbs.example.org:443", "https://bbs.example.org"},
          Case{"http://[::1]:8080", "http://[::1]:8080"}, Case{"http://127.0.0.1:80/", "http://127.0.0.1"}}) {
        const ParsedOptions parsed = Parse({"--web-url", c.given});
        EXPECT_EQ(parsed.error, "") << c.given;
        EXPECT_EQ(parsed.options.webUrl, c.origin) << c.given;
    }
    for (const char* contact : {"mailto:sysop@bbs.example.org", "https://bbs.example.org/contact"}) {
        const ParsedOptions parsed = Parse({"--push-contact", contact});
        EXPECT_EQ(parsed.error, "") << contact;
        EXPECT_EQ(parsed.options.pushContact, contact);
    }
}

TEST(Options, AskForHelpOrTheVersion) {
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_NE(UsageText().find("--listen ADDR:PORT"), std::string::npos);
    EXPECT_TRUE(Parse({"--version"}).options.version);
    EXPECT_EQ(VersionText(), std::string("frundak-host ") + FRUNDAK_VERSION);
}

// The options a node takes on the board's command line and on the door's are read by one parser: the
// same values land in the same places, and the same mistakes get the same words.
TEST(Options, ReadTheNodesOwnOptionsAsTheDoorDoes) {
    const std::vector<std::vector<std::string>> lines = {
        {"--config", "c", "--data=d", "--run", "r", "--plugin", "p.so", "--on-page=/bin/notify"},
        {"--charset", "UTF8"},
        {"--charset=auto"},
        {"--charset", "Cp437"},
        {"--charset", "latin1"},
        {"--data"},
        {"--run="},
        {"--on-page", ""},
        {"--plugin"},
        {"--help=yes"},
        {"--frobnicate"},
        {"-x"},
    };
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        const ParsedOptions board = Parse(line);
        const ParsedDoorArguments door = ParseDoorArguments(line);
        EXPECT_EQ(board.error, door.error);
        EXPECT_EQ(board.options.configFolder, door.arguments.configFolder);
        EXPECT_EQ(board.options.dataFolder, door.arguments.dataFolder);
        EXPECT_EQ(board.options.runFolder, door.arguments.runFolder);
        EXPECT_EQ(board.options.pluginFile, door.arguments.pluginFile);
        EXPECT_EQ(board.options.onPage, door.arguments.onPage);
        EXPECT_EQ(board.options.charset, door.arguments.charset);
    }
    EXPECT_EQ(Parse({"--charset", "UTF-8"}).options.charset, Charset::Utf8);
    EXPECT_EQ(Parse({"--on-page="}).error, "--on-page: the program's name is empty");
    EXPECT_EQ(Parse({"--data"}).error, "--data: expected a folder after it");
    EXPECT_EQ(Parse({"--busy=1"}).error, "--busy: takes no value");
    EXPECT_EQ(ParseDoorArguments({"--stdio=1"}).error, "--stdio: takes no value");
}

// After `door` the board reads only the command's name; the door's parser reads the rest.
TEST(Options, LeaveTheDoorsArgumentsToTheDoor) {
    const ParsedOptions parsed = Parse({"--data", "before", "door", "-D", "x=y", "--node=2", "--data", "d"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.dataFolder, "before");
    const ParsedDoorArguments door = ParseDoorArguments(parsed.options.commandArgs);
    ASSERT_EQ(door.error, "");
    EXPECT_EQ(door.arguments.dropPath, "x=y");  // only a long option carries its value after `=`
    EXPECT_EQ(door.arguments.node, 2);
    EXPECT_EQ(door.arguments.dataFolder, "d");
}

// The board hands its settled options on from the one table: what every node gets reads back as the
// same settings, an SSH node gets the legacy algorithms besides, and the board's console the run folder
// and whether it follows pages.
TEST(OptionTable, HandsTheSettledOptionsOnAsTheyReadBack) {
    const ParsedOptions set = Parse({"--config",
                                     "/c",
                                     "--data",
                                     "/d",
                                     "--run",
                                     "/r",
                                     "--plugin",
                                     "/p.so",
                                     "--charset",
                                     "utf8",
                                     "--on-page",
                                     "/bin/page",
                                     "--no-follow",
                                     "--idle-login",
                                     "30",
                                     "--idle",
                                     "0",
                                     "--hours",
                                     "daily=18:00-23:00",
                                     "--hours",
                                     "sunday=",
                                     "--transcripts",
                                     "--ssh-legacy",
                                     "--spin-ns",
                                     "7",
                                     "--nodes",
                                     "9",
                                     "--listen",
                                     "0.0.0.0:23"});
    ASSERT_EQ(set.error, "");
    const ParsedOptions node = Parse(HandedOn(set.options, HandedTo::Nodes));
    ASSERT_EQ(node.error, "");
    EXPECT_EQ(node.options.configFolder, "/c");
    EXPECT_EQ(node.options.dataFolder, "/d");
    EXPECT_EQ(node.options.runFolder, "/r");
    EXPECT_EQ(node.options.pluginFile, "/p.so");
    EXPECT_EQ(node.options.charset, Charset::Utf8);
    EXPECT_EQ(node.options.onPage, "/bin/page");
    EXPECT_EQ(node.options.idleLogin, 30);
    EXPECT_EQ(node.options.idle, 0);
    EXPECT_EQ(node.options.hours, set.options.hours);
    EXPECT_TRUE(node.options.transcripts);
    EXPECT_EQ(node.options.spinNanoseconds, 7);
    // What a node has no use for stays the board's.
    EXPECT_FALSE(node.options.sshLegacy);
    EXPECT_TRUE(node.options.follow);
    EXPECT_EQ(node.options.nodes, HostOptions{}.nodes);
    EXPECT_EQ(node.options.listenPort, kDefaultListenPort);
    EXPECT_EQ(HandedOn(set.options, HandedTo::SshNodes), std::vector<std::string>{"--ssh-legacy"});
    EXPECT_EQ(HandedOn(set.options, HandedTo::Console),
              (std::vector<std::string>{"--run", "/r", "--no-follow"}));

    // Left unset, nothing is handed on for it: no empty charset, hook or hours.
    const std::vector<std::string> plain = HandedOn(HostOptions{}, HandedTo::Nodes);
    for (const char* option : {"--charset", "--on-page", "--config", "--transcripts"})
        EXPECT_EQ(std::find(plain.begin(), plain.end(), option), plain.end()) << option;
    EXPECT_TRUE(HandedOn(HostOptions{}, HandedTo::SshNodes).empty());
    EXPECT_TRUE(HandedOn(HostOptions{}, HandedTo::Console).empty());
}

// Each option has one rule, whether its own entry's or one every node process shares with the door.
TEST(OptionTable, ReadsEachOptionByOneRule) {
    HostOptions options;
    const std::vector<OptionRule> rules = HostOptionRules(options);
    for (const OptionRule& rule : rules) {
        EXPECT_EQ(std::count_if(rules.begin(), rules.end(),
                                [&](const OptionRule& r) { return r.name == rule.name; }),
                  1)
            << rule.name;
    }
    for (const OptionInfo& listed : BoardOptions()) {
        EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](const OptionRule& r) {
            return r.name == listed.name;
        })) << listed.name;
    }
    EXPECT_EQ(Parse({"-h"}).options.help, true);
}

}  // namespace
}  // namespace frundak::console
