// The sample configuration shipped in config/: every key the plug-in reads, values that show on a black
// screen, a tune that plays and a text to show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/ini_store.h"
#include "store/tune.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

constexpr const char* kKeys[] = {
    "remoteexit", "colora1", "colora2", "colora3", "colora4", "colora5", "colora6",
    "colora7",    "colorb1", "colorb2", "colorb3", "colorb4", "colorb5", "colorb6",
    "colorb7",    "default", "pagelen", "area",    "delay",   "reason",  "nosys",
    "times",      "msg",     "chars",   "paging",  "Gravok1", "Gravok2", "Greet",
};

const std::string kFolder = FRUNDAK_SAMPLE_CONFIG;

TEST(SampleConfiguration, SetsEveryKeyWithinItsLength) {
    const IniFile ini = ReadIniFile(kFolder + "/frundak.ini");
    ASSERT_TRUE(ini.found);
    EXPECT_EQ(ini.errorLine, 0);
    for (const char* key : kKeys) {
        const auto value = IniValue(ini, key, 1000);
        ASSERT_TRUE(value.has_value()) << key;
        EXPECT_FALSE(value->empty()) << key;
        const std::size_t longest = std::string_view(key).starts_with("Gravok") ? 36
                                    : std::string_view(key) == "Greet"          ? 79
                                                                                : 75;
        EXPECT_LE(value->size(), longest) << key;
    }
    EXPECT_EQ(std::size(kKeys), 28u);
}

TEST(SampleConfiguration, ShowsNoTextInBlackOnBlack) {
    const IniFile ini = ReadIniFile(kFolder + "/frundak.ini");
    for (const char* set : {"colora", "colorb"}) {
        for (int n = 1; n <= 7; ++n) {
            const std::string key = set + std::to_string(n);
            const int colour = std::stoi(IniValue(ini, key, 5).value_or("0"));
            EXPECT_GT(colour, 0) << key;
            EXPECT_LE(colour, 15) << key;
        }
    }
}

TEST(SampleConfiguration, HasAPageTuneThatPlaysAndATextToShow) {
    const auto tunePath = FindTuneFile(kFolder, "FRUNDAK");
    ASSERT_TRUE(tunePath.has_value());
    const Tune tune = ParseTune(e2e::ReadFile(*tunePath));
    EXPECT_EQ(tune.errorLine, 0);
    EXPECT_FALSE(tune.notes.empty());
    bool anyText = false;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder + "/text"))
        anyText |= entry.is_regular_file();
    EXPECT_TRUE(anyText);
}

}  // namespace
}  // namespace frundak::console
