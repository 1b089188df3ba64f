// The ini store: keys without letter case, values as they stand, UTF-8 made code page 437.
#include "store/ini_store.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

TEST(IniStore, ComparesKeysWithoutLetterCaseAndIgnoresSections) {
    const IniFile ini = ParseIni("[chat]\nGRAVOK1 = Ann\ncolora1=11\n");
    EXPECT_EQ(IniValue(ini, "Gravok1", 36), "Ann");
    EXPECT_EQ(IniValue(ini, "gravok1", 36), "Ann");
    EXPECT_EQ(IniValue(ini, "COLORA1", 5), "11");
}

TEST(IniStore, GivesNothingForAMissingKeyAndAnEmptyValueForAnEmptyOne) {
    const IniFile ini = ParseIni("remoteexit=\n");
    EXPECT_EQ(IniValue(ini, "remoteexit", 5), "");
    EXPECT_EQ(IniValue(ini, "Greet", 79), std::nullopt);
}

TEST(IniStore, KeepsSemicolonsInsideAValueAndSkipsCommentLines) {
    const IniFile ini = ParseIni("; a comment\n# another\nreason=Why; tell me\n");
    EXPECT_EQ(IniValue(ini, "reason", 75), "Why; tell me");
    EXPECT_EQ(ini.values.size(), 1u);
}

TEST(IniStore, CutsAValueToTheMaximum) {
    const IniFile ini = ParseIni("Greet=" + std::string(100, 'x') + "\n");
    EXPECT_EQ(IniValue(ini, "Greet", 79), std::string(79, 'x'));
    EXPECT_EQ(IniValue(ini, "Greet", 0), "");
}

TEST(IniStore, TurnsUtf8IntoCodePage437) {
    const IniFile ini = ParseIni("Gravok1=Jörg ─ €\n");
    EXPECT_EQ(IniValue(ini, "Gravok1", 36), "J\x94rg \xc4 ");  // the euro sign has no glyph there
}

TEST(IniStore, KeepsBytesThatAreNoUtf8AsCodePage437) {
    EXPECT_EQ(Utf8ToCp437("\x94\xc4x"), "\x94\xc4x");
    EXPECT_EQ(Utf8ToCp437("\xe2\x94"), "\xe2\x94");                          // a sequence cut short
    EXPECT_EQ(Utf8ToCp437("\xe0\x80\xae\xc0\xaf"), "\xe0\x80\xae\xc0\xaf");  // overlong forms of "./"
    EXPECT_EQ(Utf8ToCp437("\xed\xa0\x80"), "\xed\xa0\x80");                  // a surrogate
}

TEST(IniStore, NamesTheFirstLineItCannotRead) {
    const IniFile ini = ParseIni("a=1\nno equals sign here\nb=2\n");
    EXPECT_EQ(ini.errorLine, 2);
    EXPECT_EQ(IniValue(ini, "b", 5), "2");
}

TEST(IniStore, TreatsAMissingFileAsNoValues) {
    const IniFile ini = ReadIniFile("no-such-folder/frundak.ini");
    EXPECT_FALSE(ini.found);
    EXPECT_EQ(IniValue(ini, "delay", 10), std::nullopt);
}

}  // namespace
}  // namespace frundak::console
