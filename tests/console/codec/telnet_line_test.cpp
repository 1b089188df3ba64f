// The telnet adapter from byte strings to events: negotiation, IAC both ways, the terminal type, options
// not agreed, the same outcome however the bytes are split, and telnet's end of line for keys.
#include "codec/telnet_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace frundak::console {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

TEST(TelnetLine, OffersEchoSgaBinaryAndAsksForTheTerminalTypeAndWindowSize) {
    TelnetLine line;
    line.Negotiate();
    EXPECT_EQ(line.TakeOutput(), Bytes({255, 251, 1,   255, 251, 3,   255, 253, 3,   255, 251,
                                        0,   255, 253, 0,   255, 253, 24,  255, 253, 31}));
}

TEST(TelnetLine, ReadsTheWindowSizeTheClientTellsAndTakesOnlyWholeOnes) {
    TelnetLine line;
    line.Negotiate();
    EXPECT_EQ(line.WindowColumns(), 0);
    line.Receive(Bytes({255, 251, 31}));  // WILL NAWS
    line.Receive(Bytes({255, 250, 31, 0, 80, 0, 24, 255, 240}));
    EXPECT_EQ(line.WindowColumns(), 80);
    EXPECT_EQ(line.WindowRows(), 24);
    line.Receive(Bytes({255, 250, 31, 1, 44, 255, 255, 0, 255, 240}));  // 300 x 65280, an IAC doubled
    EXPECT_EQ(line.WindowColumns(), 300);
    EXPECT_EQ(line.WindowRows(), 0xFF00);
    line.Receive(Bytes({255, 250, 31, 0, 70, 255, 240}));  // cut short: kept as it was
    EXPECT_EQ(line.WindowColumns(), 300);
    EXPECT_EQ(line.TakeData(), "");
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

// What a telnet line made of the caller's bytes, all of it.
struct Outcome {
    std::string data;
    std::string output;
    std::string terminalType;
    bool settled = false;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "data " << ::testing::PrintToString(outcome.data) << ", output "
         << ::testing::PrintToString(outcome.output) << ", type \"" << outcome.terminalType << "\""
         << (outcome.settled ? " settled" : "");
}

Outcome Decode(const std::vector<std::string_view>& reads) {
    TelnetLine line;
    line.Negotiate();
    line.TakeOutput();
    Outcome outcome;
    for (std::string_view read : reads) {
        line.Receive(read);
        outcome.data += line.TakeData();
        outcome.output += line.TakeOutput();
    }
    outcome.terminalType = line.TerminalType();
    outcome.settled = line.TerminalTypeSettled();
    return outcome;
}

const std::string kWillType = Bytes({255, 251, 24});
const std::string kWontType = Bytes({255, 252, 24});
const std::string kAskType = Bytes({255, 250, 24, 1, 255, 240});
std::string TypeIs(std::string_view name) {
    return Bytes({255, 250, 24, 0}) + std::string(name) + Bytes({255, 240});
}
// "Z" 2000 times, deflated and flushed: what a COMPRESS2 stream carries.
const std::string kDeflated(
    "\x78\xda\x8a\x8a\x1a\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x50\x07\x00\x00\x00\x00\xff\xff", 24);

struct SplitCase {
    const char* name;
    std::string bytes;
    Outcome whole;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class TelnetSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TelnetSplit, GivesTheSameOutcomeWholeAndSplitAtEveryPosition) {
    const std::string& bytes = GetParam().bytes;
    EXPECT_EQ(Decode({bytes}), GetParam().whole);
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::string_view all(bytes);
        EXPECT_EQ(Decode({all.substr(0, cut), all.substr(cut)}), GetParam().whole) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetSplit,
    ::testing::Values(SplitCase{"TypeThenRefusal",
                                kWillType + TypeIs("ANSI") + kWontType,
                                {"", kAskType + Bytes({255, 254, 24}), "ANSI", true}},
                      SplitCase{"RefusalBeforeAnyType", kWontType + "hi", {"hi", "", "", true}},
                      SplitCase{"DataAmongCommands",
                                "a\xff\xff" + Bytes({255, 253, 34}) + "b\r\n" + Bytes({255, 241}) + "c",
                                {"a\xff"
                                 "b\r\nc",
                                 Bytes({255, 252, 34}), "", false}},
                      // Never agreed, so the stream after it is data as it came, never inflated.
                      SplitCase{"UnaskedCompression",
                                Bytes({255, 250, 86, 255, 240}) + kDeflated,
                                {kDeflated.substr(0, 22) + "\xff", "", "", false}},
                      SplitCase{"TypeBeforeTheOptionIsAgreed", TypeIs("XTERM") + "x", {"x", "", "", false}},
                      SplitCase{"SubnegotiationBrokenOffByACommand",
                                kWillType + Bytes({255, 250, 24, 0}) + "VT100" + kWontType + "y",
                                {"y", kAskType + Bytes({255, 254, 24}), "", true}}),
    [](const auto& param) { return std::string(param.param.name); });

// A timing mark's answer, WONT or WILL, is counted only while a mark waits for one and is never answered
// itself; otherwise the option is refused as any other. A client that agreed to the option may not
// answer a second mark: its answers are not relied on.
TEST(TelnetLine, CountsTheAnswersToItsTimingMarksAndRefusesTheOptionOtherwise) {
    TelnetLine line;
    line.Receive(Bytes({255, 251, 6}));                  // WILL TIMING-MARK, unasked
    EXPECT_EQ(line.TakeOutput(), Bytes({255, 254, 6}));  // DONT
    line.AskTimingMark();
    EXPECT_EQ(line.TakeOutput(), Bytes({255, 253, 6}));  // DO TIMING-MARK
    line.Receive("a" + Bytes({255, 252, 6}) + "b");      // WONT between the data
    EXPECT_EQ(line.TimingMarksAnswered(), 1u);
    EXPECT_TRUE(line.TimingMarksReliable());
    EXPECT_EQ(line.TakeOutput(), "");
    EXPECT_EQ(line.TakeData(), "ab");
    line.Receive(Bytes({255, 252, 6}));  // no mark waits
    EXPECT_EQ(line.TimingMarksAnswered(), 1u);
    line.AskTimingMark();
    line.TakeOutput();
    line.Receive(Bytes({255, 251, 6}));  // WILL: an answer, by a client that takes the option on
    EXPECT_EQ(line.TimingMarksAnswered(), 2u);
    EXPECT_FALSE(line.TimingMarksReliable());
    EXPECT_EQ(line.TakeOutput(), "");
}

TEST(TelnetLine, DropsSubnegotiationsOfOptionsNotAgreed) {
    TelnetLine line;
    line.Negotiate();
    line.Receive(Bytes({255, 250, 86, 255, 240}) + TypeIs("XTERM") + kWillType +
                 TypeIs(std::string(300, 'x')) + TypeIs("ANSI"));
    // COMPRESS2, a type before WILL and a type too long are dropped; the type after WILL counts.
    EXPECT_EQ(line.TerminalType(), "ANSI");
    EXPECT_EQ(line.TakeData(), "");
}

TEST(TelnetLine, HoldsABoundedAmountOfDataAndDropsTheRest) {
    TelnetLine line;
    line.Receive(std::string(TelnetLine::kDataHeld + 10, 'k'));
    EXPECT_EQ(line.TakeData().size(), TelnetLine::kDataHeld);
    line.Receive("more");
    EXPECT_EQ(line.TakeData(), "more");
}

TEST(TelnetLine, AsksForTheTerminalTypeOnlyOnceHoweverOftenTheOptionTurns) {
    TelnetLine line;
    line.Negotiate();
    line.TakeOutput();
    std::string turns;
    for (int i = 0; i < 50; ++i) turns += kWillType + kWontType;
    line.Receive(turns);
    const std::string answers = line.TakeOutput();
    EXPECT_EQ(answers.find(kAskType), 0u);
    EXPECT_EQ(answers.find(kAskType, 1), std::string::npos);
    EXPECT_LE(answers.size(), turns.size() + kAskType.size());
}

struct EnterCase {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const EnterCase& c, std::ostream* out) { *out << c.name; }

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
