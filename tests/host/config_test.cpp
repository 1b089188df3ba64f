// Reading the 28 ini keys into ChatConfig: order, maximum lengths, conversions and defaults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/chat_config.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

TEST(ChatConfigRead, ReadsAllKeysInOrderWithTheirMaximumsUnderThePluginName) {
    TestHost host;
    ReadChatConfig("frundak");
    std::vector<std::pair<std::string, std::string>> read;
    for (const auto& call : host.CallsNamed("HostGetIniVar")) {
        EXPECT_EQ(call.args[0], "frundak");
        read.emplace_back(call.args[1], call.args[2]);
    }
    std::vector<std::pair<std::string, std::string>> expected = {
        {"remoteexit", "5"}, {"colora1", "5"},  {"colora2", "5"}, {"colora3", "5"}, {"colora4", "5"},
        {"colora5", "5"},    {"colora6", "5"},  {"colora7", "5"}, {"colorb1", "5"}, {"colorb2", "5"},
        {"colorb3", "5"},    {"colorb4", "5"},  {"colorb5", "5"}, {"colorb6", "5"}, {"colorb7", "5"},
        {"default", "5"},    {"pagelen", "5"},  {"area", "5"},    {"delay", "10"},  {"reason", "75"},
        {"nosys", "75"},     {"times", "75"},   {"msg", "75"},    {"chars", "75"},  {"paging", "75"},
        {"Gravok1", "36"},   {"Gravok2", "36"}, {"Greet", "79"},
    };
    EXPECT_EQ(read, expected);
}

TEST(ChatConfigRead, WithoutAnyValueEveryDefaultApplies) {
    TestHost host;
    ChatConfig config = ReadChatConfig("frundak");
    EXPECT_FALSE(config.remoteexit);
    EXPECT_EQ(config.colora, (ColourSet{}));
    EXPECT_EQ(config.colorb, (ColourSet{}));
    EXPECT_EQ(config.defaultMode, 1);
    EXPECT_EQ(config.pagelen, 0);
    EXPECT_EQ(config.area, 0);
    EXPECT_EQ(config.delay, 150000);
    for (const char* text : {config.reason, config.nosys, config.times, config.msg, config.chars,
                             config.paging, config.Gravok1, config.Gravok2, config.Greet}) {
        EXPECT_STREQ(text, "");
    }
}

struct Conversion {
    const char* key;
    const char* value;
    long expected;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const Conversion& c, std::ostream* out) { *out << c.key << '=' << c.value; }

long Field(const ChatConfig& config, const std::string& key) {
    if (key == "remoteexit") return config.remoteexit;
    if (key == "colora1") return config.colora[0];
    if (key == "colora7") return config.colora[6];
    if (key == "colorb3") return config.colorb[2];
    if (key == "default") return config.defaultMode;
    if (key == "pagelen") return config.pagelen;
    if (key == "area") return config.area;
    if (key == "delay") return config.delay;
    ADD_FAILURE() << "no field " << key;
    return 0;
}

class ChatConfigConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(ChatConfigConversion, GivesTheValue) {
    TestHost host;
    host.ini[GetParam().key] = GetParam().value;
    EXPECT_EQ(Field(ReadChatConfig("frundak"), GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, ChatConfigConversion,
                         ::testing::Values(Conversion{"remoteexit", "", 0}, Conversion{"remoteexit", "0", 1},
                                           Conversion{"remoteexit", "no", 1}, Conversion{"colora1", "12", 12},
                                           Conversion{"colora7", "-3", -3}, Conversion{"colorb3", "7x", 7},
                                           Conversion{"colorb3", "x7", 0}, Conversion{"default", "0", 1},
                                           Conversion{"default", "9", 9}, Conversion{"default", "-2", -2},
                                           Conversion{"pagelen", "25", 25},
                                           Conversion{"area", "123456", 12345},
                                           Conversion{"delay", "0", 150000}, Conversion{"delay", "", 150000},
                                           Conversion{"delay", "slow", 150000}, Conversion{"delay", "-5", -5},
                                           Conversion{"delay", "20000", 20000},
                                           Conversion{"delay", "2147483647", 2147483647}),
                         [](const auto& param) {
                             // "delay_Minus5", "remoteexit_Empty": letters, digits and underscores only
                             std::string name = std::string(param.param.key) + "_";
                             const std::string value = param.param.value;
                             if (value.empty()) name += "Empty";
                             for (const char ch : value) {
                                 if (ch == '-') {
                                     name += "Minus";
                                 } else {
                                     name += ch;
                                 }
                             }
                             return name;
                         });

TEST(ChatConfigRead, TextsAreCutToTheirMaximums) {
    TestHost host;
    host.ini["reason"] = std::string(80, 'r');
    host.ini["Gravok1"] = std::string(40, 'g');
    host.ini["Greet"] = std::string(85, 'h') + "%s";
    ChatConfig config = ReadChatConfig("frundak");
    EXPECT_EQ(std::string(config.reason), std::string(75, 'r'));
    EXPECT_EQ(std::string(config.Gravok1), std::string(36, 'g'));
    EXPECT_EQ(std::string(config.Greet), std::string(79, 'h'));
}

TEST(ChatConfigRead, TextsAreKeptVerbatim) {
    TestHost host;
    host.ini["Greet"] = "100% %s %d \xb1";
    EXPECT_STREQ(ReadChatConfig("frundak").Greet, "100% %s %d \xb1");
}

}  // namespace
}  // namespace frundak
