// The telnet adapter from byte strings to events: negotiation, IAC both ways, the terminal type, and
// telnet's end of line for keys.
#include "codec/telnet_line.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

TEST(TelnetLine, OffersEchoSgaBinaryAndAsksForTheTerminalType) {
    TelnetLine line;
    line.Negotiate();
    EXPECT_EQ(line.TakeOutput(),
              Bytes({255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 251, 0, 255, 253, 0, 255, 253, 24}));
}

TEST(TelnetLine, EscapesIacBothWays) {
    TelnetLine line;
    line.Send(
        "a\xff"
        "b");
    EXPECT_EQ(line.TakeOutput(),
              "a\xff\xff"
              "b");
    line.Receive("x\xff");
    line.Receive("\xffy");  // the doubled IAC split across reads
    EXPECT_EQ(line.TakeData(), "x\xffy");
}

TEST(TelnetLine, AsksForAndReadsTheTerminalType) {
    TelnetLine line;
    line.Negotiate();
    line.TakeOutput();
    line.Receive(Bytes({255, 251, 24}));                               // WILL TTYPE
    EXPECT_EQ(line.TakeOutput(), Bytes({255, 250, 24, 1, 255, 240}));  // SB TTYPE SEND SE
    EXPECT_FALSE(line.TerminalTypeSettled());
    line.Receive(Bytes({255, 250, 24, 0}) + "XTERM-256COLOR" + Bytes({255, 240}));
    EXPECT_TRUE(line.TerminalTypeSettled());
    EXPECT_EQ(line.TerminalType(), "XTERM-256COLOR");
    EXPECT_EQ(line.TakeData(), "");
}

TEST(TelnetLine, SettlesWithoutATypeWhenTheClientRefuses) {
    TelnetLine line;
    line.Negotiate();
    line.Receive(Bytes({255, 252, 24}));  // WONT TTYPE
    EXPECT_TRUE(line.TerminalTypeSettled());
    EXPECT_EQ(line.TerminalType(), "");
}

TEST(TelnetLine, RefusesOptionsItDoesNotKnowAndKeepsCommandsOutOfTheData) {
    TelnetLine line;
    line.Receive("a" + Bytes({255, 253, 34}) + "b" + Bytes({255, 241}) + "c");  // DO LINEMODE, NOP
    EXPECT_EQ(line.TakeOutput(), Bytes({255, 252, 34}));                        // WONT LINEMODE
    EXPECT_EQ(line.TakeData(), "abc");
}

struct EnterCase {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
};

class EnterGolden : public ::testing::TestWithParam<EnterCase> {};

TEST_P(EnterGolden, MakesOneEnterOfTelnetsEndOfLine) {
    EnterFilter filter;
    std::string out;
    for (const std::string& read : GetParam().reads) filter.Feed(read, out);
    EXPECT_EQ(out, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnterGolden,
                         ::testing::Values(EnterCase{"CrNul", {std::string("a\r\0b", 4)}, "a\rb"},
                                           EnterCase{"CrLf", {"a\r\nb"}, "a\rb"},
                                           EnterCase{"CrLfSplit", {"a\r", "\nb"}, "a\rb"},
                                           EnterCase{"CrNulSplit", {"a\r", std::string("\0b", 2)}, "a\rb"},
                                           EnterCase{"LoneLfDropped", {"a\nb"}, "ab"},
                                           EnterCase{"NulDropped", {std::string("\0\0x", 3)}, "x"},
                                           EnterCase{"TwoEnters", {"\r\r\n"}, "\r\r"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Utf8TerminalType, IsToldByTheTypesNameWithoutLetterCase) {
    for (const char* type :
         {"xterm", "XTERM-256COLOR", "screen-256color", "tmux-256color", "linux", "st-256color"}) {
        EXPECT_TRUE(IsUtf8TerminalType(type)) << type;
    }
    for (const char* type : {"ANSI", "ansi-bbs", "syncterm", "PCANSI", "vt100", "", "xtermish", "stansi"}) {
        EXPECT_FALSE(IsUtf8TerminalType(type)) << type;
    }
}

}  // namespace
}  // namespace frundak::console
