// Code page 437 to UTF-8 and back, and the UTF-8 decoder on malformed input.
#include "codec/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace frundak::console {
namespace {

constexpr char32_t kBad = kReplacementCharacter;

std::u32string Decode(std::string_view bytes) {
    Utf8Decoder decoder;
    std::u32string out;
    for (unsigned char byte : bytes) {
        for (char32_t codePoint : decoder.Feed(byte)) out += codePoint;
    }
    for (char32_t codePoint : decoder.Finish()) out += codePoint;
    return out;
}

// The three ways code page 437 text leaves as UTF-8, on the same bytes: for a log or a file, for a
// terminal that shows it as a PC screen would, and for a file name.
TEST(Cp437, TextLeavesAsUtf8ByTheRuleOfWhereItGoes) {
    const std::string text("A\x1b[2J\x07\x7f\x00\x8e\xb3", 10);
    EXPECT_EQ(Cp437TextAsUtf8(text), "A?[2J???Ä│");
    EXPECT_EQ(Cp437GlyphsAsUtf8(text), "A←[2J•⌂ Ä│");
    EXPECT_EQ(Cp437ToUtf8(text), std::string("A\x1b[2J\x07\x7f\x00", 8) + "Ä│");
    EXPECT_EQ(Cp437GlyphsAsUtf8(" ~"), " ~");
}

TEST(Cp437, EveryByteGoesToUtf8AndComesBackTheSame) {
    for (int byte = 0; byte < 256; ++byte) {
        std::string utf8;
        AppendUtf8(utf8, kCp437ToUnicode[byte]);
        const std::u32string decoded = Decode(utf8);
        ASSERT_EQ(decoded.size(), 1u) << byte;
        EXPECT_EQ(UnicodeToCp437(decoded[0]), byte);
        char32_t codePoint = 0;
        EXPECT_EQ(Utf8SequenceAt(utf8, &codePoint), utf8.size()) << byte;
    }
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string decoded;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8DecodeGolden : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8DecodeGolden, DecodesOnlyWellFormedUtf8) {
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DecodeGolden,
    ::testing::Values(Utf8Case{"Valid", "a\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80", U"a\u00e9\u2500\U0001F600"},
                      Utf8Case{"OverlongTwoBytes",
                               "\xc0\xae\xc0\xae\xc0\xaf"
                               "etc",
                               {kBad, kBad, kBad, kBad, kBad, kBad, 'e', 't', 'c'}},
                      Utf8Case{"OverlongThreeBytes", "\xe0\x80\xae", {kBad, kBad, kBad}},
                      Utf8Case{"OverlongFourBytes", "\xf0\x80\x80\xaf", {kBad, kBad, kBad, kBad}},
                      Utf8Case{"Surrogate", "\xed\xa0\x80x", {kBad, kBad, kBad, 'x'}},
                      Utf8Case{"PastU10FFFF", "\xf4\x90\x80\x80\xf5", {kBad, kBad, kBad, kBad, kBad}},
                      Utf8Case{"CutShortByAscii", "\xe2\x94/", {kBad, '/'}},
                      Utf8Case{"CutShortAtTheEnd", "x\xf0\x9f\x98", {'x', kBad}},
                      Utf8Case{"StrayContinuation", "\x80\xbf", {kBad, kBad}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace frundak::console
