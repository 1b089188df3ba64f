// The key decoder from bytes to keys, with the lone-ESC timeout on both sides of its edge.
#include "codec/key_decoder.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

using namespace std::chrono_literals;
using Kind = DecodedKey::Kind;

DecodedKey Char(uint16_t code) { return {Kind::Character, code}; }
DecodedKey Ext(uint16_t code) { return {Kind::Extended, code}; }

const KeyClock::time_point kStart{};

std::vector<DecodedKey> Decode(std::string_view bytes, bool utf8 = false) {
    KeyDecoder decoder(kLocalEscTimeout, utf8);
    std::vector<DecodedKey> keys;
    for (unsigned char byte : bytes) decoder.Feed(byte, kStart, keys);
    return keys;
}

struct Golden {
    const char* name;
    std::string bytes;
    std::vector<DecodedKey> keys;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const Golden& c, std::ostream* out) { *out << c.name; }

class KeyGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(KeyGolden, DecodesToPcKeys) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys); }

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyGolden,
    ::testing::Values(Golden{"Letters", "aZ", {Char('a'), Char('Z')}},
                      Golden{"DelIsBackspace", "\x7f", {Char(8)}},
                      Golden{"ControlKeysPass", "\x03\x13\x1a\r", {Char(3), Char(19), Char(26), Char(13)}},
                      Golden{"NulIsNoKey", std::string("\0x", 2), {Char('x')}},
                      Golden{"ArrowsCsi",
                             "\x1b[A\x1b[B\x1b[C\x1b[D",
                             {Ext(pc_key::kUp), Ext(pc_key::kDown), Ext(pc_key::kRight), Ext(pc_key::kLeft)}},
                      Golden{"ArrowsSs3", "\x1bOA\x1bOD", {Ext(pc_key::kUp), Ext(pc_key::kLeft)}},
                      Golden{"ModifiersIgnored", "\x1b[1;5C", {Ext(pc_key::kRight)}},
                      Golden{"HomeEnd",
                             "\x1b[H\x1b[F\x1b[1~\x1b[4~",
                             {Ext(pc_key::kHome), Ext(pc_key::kEnd), Ext(pc_key::kHome), Ext(pc_key::kEnd)}},
                      Golden{"Pages", "\x1b[5~\x1b[6~", {Ext(pc_key::kPageUp), Ext(pc_key::kPageDown)}},
                      Golden{"FunctionKeys",
                             "\x1bOP\x1b[15~\x1b[21~\x1b[[B",
                             {Ext(0x3B00), Ext(0x3F00), Ext(0x4400), Ext(0x3C00)}},
                      Golden{"AltLetters",
                             "\x1bh\x1bL\x1b"
                             "c",
                             {Ext(pc_key::kAltH), Ext(pc_key::kAltL), Ext(pc_key::kAltC)}},
                      Golden{"CursorReport", "\x1b[24;80R", {DecodedKey{Kind::CursorReport, 0, 24, 80}}},
                      Golden{"UnknownCsiDropped", "\x1b[?1;2cx\x1b[200~y", {Char('x'), Char('y')}},
                      Golden{"OscDropped", "\x1b]0;title\x07z", {Char('z')}},
                      Golden{"AltNonLetterDropped",
                             "\x1b"
                             "1\x1b.w",
                             {Char('w')}},
                      Golden{"HighBytesAreCodePage437", "\x84\xff", {Char(0x84), Char(0xff)}}),
    [](const auto& param) { return std::string(param.param.name); });

// Each code page 437 byte of the text as a key.
std::vector<DecodedKey> Chars(std::string_view cp437) {
    std::vector<DecodedKey> keys;
    for (unsigned char byte : cp437) keys.push_back(Char(byte));
    return keys;
}

// A character code page 437 lacks is typed as its look-alike, which may be several keys, or as '?';
// a glyph code page 437 keeps at a control place (← ESC, ♥ 0x03) is typed the same way, never as
// the control.
TEST(KeyDecoder, TypesUtf8AsCodePage437LookAlikesIncluded) {
    EXPECT_EQ(Decode("ä─", true), Chars("\x84\xc4"));
    EXPECT_EQ(Decode("€—x", true), Chars("EUR-x"));
    EXPECT_EQ(Decode("←[2J☺♥", true), Chars("<-[2J:)?"));
}

TEST(KeyDecoder, TypesOneQuestionMarkForEachPieceThatIsNoUtf8) {
    const std::vector<DecodedKey> q(6, Char('?'));
    std::vector<DecodedKey> name = q;
    for (char ch : std::string("etc")) name.push_back(Char(static_cast<uint8_t>(ch)));
    EXPECT_EQ(Decode("\xc0\xae\xc0\xae\xc0\xaf"
                     "etc",
                     true),
              name);                                         // never "../etc"
    EXPECT_EQ(Decode("\xe0\x80\xae\xed\xa0\x80", true), q);  // overlong, surrogate
    EXPECT_EQ(Decode("\xe2\x94\x1b[A", true), (std::vector<DecodedKey>{Char('?'), Ext(pc_key::kUp)}));
}

TEST(KeyDecoder, GivesALoneEscOnlyWhenTheTimeoutHasRunOut) {
    KeyDecoder decoder(30ms, false);
    std::vector<DecodedKey> keys;
    decoder.Feed(0x1b, kStart, keys);
    EXPECT_EQ(decoder.Deadline(), kStart + 30ms);
    decoder.Tick(kStart + 29ms, keys);
    EXPECT_TRUE(keys.empty());
    decoder.Tick(kStart + 30ms, keys);
    EXPECT_EQ(keys, std::vector<DecodedKey>{Char(0x1b)});
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoder, TakesALetterWithinTheTimeoutAsAlt) {
    KeyDecoder decoder(30ms, false);
    std::vector<DecodedKey> keys;
    decoder.Feed(0x1b, kStart, keys);
    decoder.Feed('h', kStart + 29ms, keys);
    EXPECT_EQ(keys, std::vector<DecodedKey>{Ext(pc_key::kAltH)});
}

TEST(KeyDecoder, TakesALetterAfterTheTimeoutAsEscAndTheLetter) {
    KeyDecoder decoder(30ms, false);
    std::vector<DecodedKey> keys;
    decoder.Feed(0x1b, kStart, keys);
    decoder.Feed('h', kStart + 30ms, keys);
    EXPECT_EQ(keys, (std::vector<DecodedKey>{Char(0x1b), Char('h')}));
}

TEST(KeyDecoder, DropsASequenceCutShortAndTypesWhatFollows) {
    KeyDecoder decoder(30ms, false);
    std::vector<DecodedKey> keys;
    decoder.Feed(0x1b, kStart, keys);
    decoder.Feed('[', kStart, keys);
    decoder.Feed('A', kStart + 40ms, keys);
    EXPECT_EQ(keys, std::vector<DecodedKey>{Char('A')});
}

TEST(KeyDecoder, GivesTwoEscsForTwoLoneEscs) {
    KeyDecoder decoder(30ms, false);
    std::vector<DecodedKey> keys;
    decoder.Feed(0x1b, kStart, keys);
    decoder.Feed(0x1b, kStart + 1ms, keys);
    decoder.Tick(kStart + 31ms, keys);
    EXPECT_EQ(keys, (std::vector<DecodedKey>{Char(0x1b), Char(0x1b)}));
}

TEST(AltLetterCode, FollowsThePcScanCodes) {
    EXPECT_EQ(AltLetterCode('c'), 0x2E00);
    EXPECT_EQ(AltLetterCode('H'), 0x2300);
    EXPECT_EQ(AltLetterCode('l'), 0x2600);
    EXPECT_EQ(AltLetterCode('e'), 0x1200);
    EXPECT_EQ(AltLetterCode('1'), 0);
}

}  // namespace
}  // namespace frundak::console
