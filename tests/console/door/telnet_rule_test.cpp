// Whether the stream carries telnet, for each board's handoff.
#include "door/telnet_rule.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

TEST(TelnetRule, FollowsWhatEachBoardHandsOver) {
    using K = ConnectionKind;
    struct Case {
        const char* handoff;
        TelnetMode mode;
        K connection;
        CommType comm;
        const char* software;
        bool synchronetEnvironment;
        bool telnet;
    };
    const Case cases[] = {
        {"Magicka: its own telnet socket, NODE FD", TelnetMode::Auto, K::InheritedSocket, CommType::Telnet,
         "Magicka 0.15", false, true},
        {"WWIV none: the caller's socket", TelnetMode::Auto, K::InheritedSocket, CommType::Telnet, "WWIV 5.7",
         false, true},
        {"an inherited socket, DOOR.SYS", TelnetMode::Auto, K::InheritedSocket, CommType::Serial, "", false,
         true},
        {"Synchronet socket, told by the environment", TelnetMode::Auto, K::InheritedSocket, CommType::Telnet,
         "", true, false},
        {"Synchronet socket, told by DOOR32 line 4", TelnetMode::Auto, K::InheritedSocket, CommType::Telnet,
         "Synchronet 3.20a", false, false},
        {"WWIV: line 1 = 0 with a real socket", TelnetMode::Auto, K::InheritedSocket, CommType::Local,
         "WWIV 5.7", false, false},
        {"ENiGMA io: socket", TelnetMode::Auto, K::Connect, CommType::Telnet, "ENiGMA 0.0.14", false, false},
        {"ENiGMA io: stdio", TelnetMode::Auto, K::Stdio, CommType::Local, "ENiGMA 0.0.14", false, false},
        {"Mystic on Linux: stdio", TelnetMode::Auto, K::Stdio, CommType::Telnet, "Mystic 1.12", false, false},
        {"Synchronet standard I/O", TelnetMode::Auto, K::Stdio, CommType::Telnet, "", true, false},
        {"--telnet on over stdio", TelnetMode::On, K::Stdio, CommType::Local, "", false, true},
        {"--telnet off over a raw socket", TelnetMode::Off, K::InheritedSocket, CommType::Telnet, "", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handoff);
        EXPECT_EQ(UseTelnet(c.mode, {c.connection, c.comm, c.software, c.synchronetEnvironment}), c.telnet);
    }
}

TEST(TelnetRule, GathersItsFactsFromTheConnectionDropFileAndEnvironment) {
    CallerConnection socket;
    socket.kind = ConnectionKind::InheritedSocket;
    DropFile drop;
    drop.commType = CommType::Telnet;
    drop.bbsSoftware = "Talisman";
    EXPECT_TRUE(UseTelnet(TelnetMode::Auto, GatherTelnetFacts(socket, &drop, {})));
    EXPECT_FALSE(UseTelnet(TelnetMode::Auto, GatherTelnetFacts(socket, &drop, {"", "", "/sbbs/ctrl"})));
    EXPECT_FALSE(UseTelnet(TelnetMode::Auto, GatherTelnetFacts(socket, &drop, {"", "/sbbs/node1", ""})));
    EXPECT_FALSE(UseTelnet(TelnetMode::Auto, GatherTelnetFacts(CallerConnection{}, &drop, {})));
    EXPECT_TRUE(UseTelnet(TelnetMode::Auto, GatherTelnetFacts(socket, nullptr, {})));
}

// Only WWIV passes a decoded stream on to a telnet client as it is: there the door's text leaves 0xFF out.
TEST(TelnetRule, BlanksIacOnlyWhereTheBoardPassesTheStreamOnUnescaped) {
    const TelnetFacts wwiv{ConnectionKind::Stdio, CommType::Local, "WWIV 5.7", false};
    EXPECT_TRUE(PassedOnUnescaped(false, wwiv));
    EXPECT_FALSE(PassedOnUnescaped(true, wwiv));  // the door escapes IAC itself
    EXPECT_FALSE(PassedOnUnescaped(false, {ConnectionKind::Stdio, CommType::Telnet, "Magicka 0.15", false}));
    EXPECT_FALSE(PassedOnUnescaped(false, {ConnectionKind::InheritedSocket, CommType::Telnet, "", true}));
}

}  // namespace
}  // namespace frundak::console
