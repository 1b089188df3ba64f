// The ini store: keys without letter case, values as they stand, UTF-8 made code page 437.
#include "store/ini_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "codec/cp437.h"
#include "temp_folder.h"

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
    EXPECT_EQ(IniValue(ini, "Gravok1", 36), "J\x94rg \xc4 EUR");  // no glyph of its own: its look-alike
}

TEST(IniStore, KeepsBytesThatAreNoUtf8AsCodePage437) {
    EXPECT_EQ(TextToCp437("\x94\xc4x"), "\x94\xc4x");
    EXPECT_EQ(TextToCp437("\xe2\x94"), "\xe2\x94");                          // a sequence cut short
    EXPECT_EQ(TextToCp437("\xe0\x80\xae\xc0\xaf"), "\xe0\x80\xae\xc0\xaf");  // overlong forms of "./"
    EXPECT_EQ(TextToCp437("\xed\xa0\x80"), "\xed\xa0\x80");                  // a surrogate
}

TEST(IniStore, NamesTheFirstLineItCannotRead) {
    const IniFile ini = ParseIni("a=1\nno equals sign here\nb=2\n");
    EXPECT_EQ(ini.errorLine, 2);
    EXPECT_EQ(IniValue(ini, "b", 5), "2");
}

TEST(IniStore, TakesNoKeyFromTheTailOfAnOverlongLineAndNamesTheFileAndLine) {
    e2e::TempFolder folder;
    const std::string path =
        folder
            .Write("frundak.ini", "greet=Hi\nreason=" + std::string(4100, 'x') + "remoteexit=1\ncolora1=11\n")
            .string();
    const IniFile ini = ReadIniFile(path);
    EXPECT_EQ(IniValue(ini, "remoteexit", 5), std::nullopt);
    EXPECT_EQ(IniValue(ini, "reason", 5), std::nullopt);
    EXPECT_EQ(IniValue(ini, "colora1", 5), "11");
    EXPECT_EQ(ini.errorLine, 2);
    EXPECT_EQ(ini.error, path + " line 2: longer than 4000 bytes, so none of it is read");
}

TEST(IniStore, ReadsALongValueWholeAndNamesALineWithANul) {
    const IniFile ini =
        ParseIni("reason=" + std::string(3990, 'y') + "\nbad=a" + std::string(1, '\0') + "b\nok=1\n");
    EXPECT_EQ(IniValue(ini, "reason", 4000), std::string(3990, 'y'));
    EXPECT_EQ(IniValue(ini, "bad", 5), std::nullopt);
    EXPECT_EQ(IniValue(ini, "ok", 5), "1");
    EXPECT_EQ(ini.error, "line 2: holds a NUL byte, so none of it is read");
}

TEST(IniStore, EndsLinesAtCrLfOrCrLf) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
        const IniFile ini = ParseIni(std::string("a=1") + end + "b=2" + end + "oops" + end);
        EXPECT_EQ(IniValue(ini, "a", 5), "1") << ::testing::PrintToString(end);
        EXPECT_EQ(IniValue(ini, "b", 5), "2") << ::testing::PrintToString(end);
        EXPECT_EQ(ini.errorLine, 3) << ::testing::PrintToString(end);
    }
}

TEST(IniStore, RefusesAFileThatIsNoRegularFileAndSaysSo) {
    e2e::TempFolder folder;
    const std::string fifo = folder.String() + "/frundak.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const IniFile ini = ReadIniFile(fifo);
    EXPECT_FALSE(ini.found);
    EXPECT_EQ(ini.error, fifo + ": is no regular file");
}

TEST(IniStore, TreatsAMissingFileAsNoValues) {
    const IniFile ini = ReadIniFile("no-such-folder/frundak.ini");
    EXPECT_FALSE(ini.found);
    EXPECT_EQ(IniValue(ini, "delay", 10), std::nullopt);
}

}  // namespace
}  // namespace frundak::console
