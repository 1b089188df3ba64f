// The command line after `door`: Frundak's own options and the forms boards pass to other doors.
#include "door/door_arguments.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

struct Expected {
    std::string dropPath;
    bool page = false;
    std::optional<int> node;
    std::optional<int> socket;
    std::optional<int> port;
    bool stdio = false;
};

struct FormCase {
    const char* board;
    std::vector<std::string> args;
    Expected expected;
};

TEST(DoorArguments, ReadTheFormsBoardsPass) {
    const FormCase cases[] = {
        {"nothing: the current folder, the chat", {}, {"", false, {}, {}, {}, false}},
        {"Synchronet socket",
         {"/sbbs/node1/DOOR32.SYS", "--node", "1", "--socket", "7"},
         {"/sbbs/node1/DOOR32.SYS", false, 1, 7, {}, false}},
        {"Synchronet page",
         {"/sbbs/node1/DOOR32.SYS", "PAGE", "-N", "2"},
         {"/sbbs/node1/DOOR32.SYS", true, 2, {}, {}, false}},
        {"door kit forms",
         {"-D", "drops/door.sys", "-N", "3", "-SOCKET", "9"},
         {"drops/door.sys", false, 3, 9, {}, false}},
        {"door kit forms, lower case", {"-d", "x", "-socket", "4"}, {"x", false, {}, 4, {}, false}},
        {"Magicka NODE FD", {"/bbs/node4", "4", "12"}, {"/bbs/node4", false, 4, 12, {}, false}},
        {"Magicka NODE FD, page first",
         {"page", "/bbs/node4", "4", "12"},
         {"/bbs/node4", true, 4, 12, {}, false}},
        {"Mystic: node alone", {"/mystic/temp2", "2", "--stdio"}, {"/mystic/temp2", false, 2, {}, {}, true}},
        {"ENiGMA socket",
         {"drop/node5/door32.sys", "--node=5", "--connect", "127.0.0.1:4000"},
         {"drop/node5/door32.sys", false, 5, {}, 4000, false}},
        {"the same node twice", {"--node", "6", "6"}, {"", false, 6, {}, {}, false}},
        {"another parameter: the chat", {"folder", "chat"}, {"folder", false, {}, {}, {}, false}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.board);
        const ParsedDoorArguments parsed = ParseDoorArguments(c.args);
        ASSERT_EQ(parsed.error, "");
        const DoorArguments& got = parsed.arguments;
        EXPECT_EQ(got.dropPath, c.expected.dropPath);
        EXPECT_EQ(got.page, c.expected.page);
        EXPECT_EQ(got.node, c.expected.node);
        EXPECT_EQ(got.socketFd, c.expected.socket);
        EXPECT_EQ(got.connectPort, c.expected.port);
        EXPECT_EQ(got.stdio, c.expected.stdio);
    }
}

TEST(DoorArguments, ReadTheFoldersModesAndHook) {
    const ParsedDoorArguments parsed =
        ParseDoorArguments({"--telnet", "ON", "--charset=utf8", "--run", "r", "--data", "d", "--config", "c",
                            "--plugin", "p.so", "--on-page", "/bin/notify"});
    ASSERT_EQ(parsed.error, "");
    const DoorArguments& got = parsed.arguments;
    EXPECT_EQ(got.telnet, TelnetMode::On);
    EXPECT_EQ(got.charset, Charset::Utf8);
    EXPECT_EQ(got.runFolder, "r");
    EXPECT_EQ(got.dataFolder, "d");
    EXPECT_EQ(got.configFolder, "c");
    EXPECT_EQ(got.pluginFile, "p.so");
    EXPECT_EQ(got.onPage, "/bin/notify");
    EXPECT_EQ(ParseDoorArguments({"--telnet=off", "--charset", "auto"}).arguments.telnet, TelnetMode::Off);
    EXPECT_FALSE(ParseDoorArguments({"--charset", "auto"}).arguments.charset.has_value());
    EXPECT_EQ(ParseDoorArguments({}).arguments.dataFolder, "");  // looked up as the board's
    EXPECT_TRUE(ParseDoorArguments({"--help"}).arguments.help);
}

// What the door is given wins over what came before `door`; what it was not given stays as it was.
TEST(DoorArguments, GiveTheNodeTheFoldersTheyNameAndLeaveTheOthers) {
    NodeFolders node;
    node.configFolder = "before/config";
    node.dataFolder = "before/data";
    node.onPage = "before-hook";
    node.TakeGiven(ParseDoorArguments({"--data", "d", "--plugin=p.so", "--run", "r"}).arguments);
    EXPECT_EQ(node.configFolder, "before/config");
    EXPECT_EQ(node.dataFolder, "d");
    EXPECT_EQ(node.runFolder, "r");
    EXPECT_EQ(node.pluginFile, "p.so");
    EXPECT_EQ(node.onPage, "before-hook");
}

TEST(DoorArguments, NameWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--node", "0"}, "--node: expected a node number from 1 to 65535, not \"0\""},
        {{"--node", "x"}, "--node: expected a node number from 1 to 65535, not \"x\""},
        {{"--node"}, "--node: expected a value after it"},
        {{"-SOCKET", "-1"}, "-SOCKET: expected the number of an open descriptor, not \"-1\""},
        {{"--connect", "10.0.0.5:23"},
         "--connect: only 127.0.0.1:PORT, the board on this machine, not \"10.0.0.5:23\""},
        {{"--connect", "127.0.0.1:0"}, "--connect: expected a port from 1 to 65535 in \"127.0.0.1:0\""},
        {{"--telnet", "maybe"}, "--telnet: expected auto, on or off, not \"maybe\""},
        {{"--charset", "latin1"}, "--charset: expected auto, cp437 or utf8, not \"latin1\""},
        {{"--data="}, "--data: the name is empty"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"3", "4", "5"}, "unexpected argument \"5\" after NODE FD"},
        {{"-N", "3", "4"}, "two different node numbers: 3 and 4"},
        {{"a", "b", "c"}, "unexpected argument \"c\""},
        {{"--socket", "5", "--stdio"}, "give one way to the caller: a socket, --connect or --stdio"},
        {{"1", "5", "--connect", "127.0.0.1:99"},
         "give one way to the caller: a socket, --connect or --stdio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(ParseDoorArguments(c.args).error, c.error);
    }
}

}  // namespace
}  // namespace frundak::console
