// Code page 437 to UTF-8 and back, the UTF-8 decoder on malformed input, and the one rule for text on
// its way into code page 437.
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

// What comes in as UTF-8, as the cells a person then sees on a code page 437 screen (each byte as its
// PC glyph, so a control byte would show as one: ← for ESC).
struct IntoCp437Case {
    const char* name;
    std::string utf8;
    std::string cells;
};
void PrintTo(const IntoCp437Case& c, std::ostream* out) { *out << c.name; }

class IntoCp437 : public ::testing::TestWithParam<IntoCp437Case> {};

TEST_P(IntoCp437, ShowsTheCharacterItsLookAlikeOrAQuestionMark) {
    const std::string cp437 = Utf8ToCp437(GetParam().utf8);
    EXPECT_EQ(Cp437GlyphsAsUtf8(cp437), GetParam().cells);
    for (unsigned char byte : cp437) EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntoCp437,
    ::testing::Values(
        IntoCp437Case{"CodePage437sOwn", "é à ï Ä ─│ █ ½ ß", "é à ï Ä ─│ █ ½ ß"},
        IntoCp437Case{"Dashes", "a—b–c‐d−e", "a-b-c-d-e"},
        IntoCp437Case{"QuotationMarks", "“quoted” ‘single’ „low“ ‹›", "\"quoted\" 'single' \"low\" <>"},
        IntoCp437Case{"Dots", "wait… ok", "wait... ok"},
        IntoCp437Case{"Signs", "5€ ™ © ® ¾ ×", "5EUR (TM) (C) (R) 3/4 x"},
        IntoCp437Case{"LettersWithMarks", "Łukasz Ștefan Nguyễn Jiří Ørjan Œuvre",
                      "Lukasz Stefan Nguyen Jirí Orjan OEuvre"},
        IntoCp437Case{"Spaces", "a\u2003b\u202Fc\u3000d", "a b\u00A0c d"},
        IntoCp437Case{"FullWidth", "Ａｂｃ１", "Abc1"},
        // The glyphs code page 437 keeps at control places: ← ESC, • BEL, ◘ BS, ♪ CR, ¶ 0x14, § 0x15.
        IntoCp437Case{"GlyphsOfControls", "Eve←[2J←[H←[5mX", "Eve<-[2J<-[H<-[5mX"},
        IntoCp437Case{"MoreGlyphsOfControls", "•◘♪¶§☺↑↓►⌂", "∙????:)^v>?"},
        IntoCp437Case{"NoLookAlike", "Жизнь 😀 e\u0301", "????? ? e?"},
        IntoCp437Case{"InvisibleOrC1", "a\u200Bb\u0085c\uFEFFd", "a?b?c?d"},
        IntoCp437Case{"NoUtf8",
                      "a\xe2\x94"
                      "b\xc0\xaf"
                      "c",
                      "a?b??c"}),
    [](const auto& param) { return std::string(param.param.name); });

// Over every Unicode scalar value: a character that is no control never becomes nothing and never a
// control byte; a control stays the byte it is (a key, or a byte a name refuses).
TEST(IntoCp437, GivesEveryCharacterSomethingAndNoneAControl) {
    for (char32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
        std::string out;
        AppendCp437(out, codePoint);
        if (codePoint < 0x20 || codePoint == 0x7F) {
            ASSERT_EQ(out, std::string(1, static_cast<char>(codePoint)));
            continue;
        }
        ASSERT_FALSE(out.empty()) << std::hex << static_cast<uint32_t>(codePoint);
        for (unsigned char byte : out)
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << std::hex << static_cast<uint32_t>(codePoint);
    }
}

// A text file, a drop file's line or an ini value may be UTF-8 or code page 437 already.
TEST(IntoCp437, TakesTextThatIsNoUtf8AsCodePage437AlreadyAndKeepsItsControls) {
    EXPECT_EQ(TextToCp437("\xEF\xBB\xBFJ\xC3\xB6rg \xE2\x80\x94 ok"), "J\x94rg - ok");  // its mark dropped
    EXPECT_EQ(TextToCp437("J\x94rg \xC4\xB3\xDB"), "J\x94rg \xC4\xB3\xDB");
    EXPECT_EQ(TextToCp437("\x1b[1;31mred\x1b[0m\r\n"), "\x1b[1;31mred\x1b[0m\r\n");  // an ESC that is one
    EXPECT_EQ(TextToCp437("\x1b[1m\xE2\x86\x90"), "\x1b[1m<-");
}

}  // namespace
}  // namespace frundak::console
