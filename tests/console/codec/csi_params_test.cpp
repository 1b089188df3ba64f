// The parameters of a control sequence as numbers, for the screen codec and the key decoder alike.
#include "codec/csi_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frundak::console {
namespace {

struct CsiCase {
    const char* name;
    std::string params;
    bool plain;
    std::vector<int> numbers;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const CsiCase& c, std::ostream* out) { *out << c.name; }

class CsiGolden : public ::testing::TestWithParam<CsiCase> {};

TEST_P(CsiGolden, ReadsTheNumbers) {
    const CsiNumbers parsed = ParseCsiNumbers(GetParam().params);
    EXPECT_EQ(parsed.plain, GetParam().plain);
    EXPECT_EQ(std::vector<int>(parsed.values.begin(), parsed.values.begin() + parsed.count),
              GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(Cases, CsiGolden,
                         ::testing::Values(CsiCase{"Empty", "", true, {0}},
                                           CsiCase{"Two", "24;80", true, {24, 80}},
                                           CsiCase{"EmptyNumbersAreZero", ";5;", true, {0, 5, 0}},
                                           CsiCase{"HeldAt9999", "123456", true, {9999}},
                                           CsiCase{"Private", "?25", false, {}},
                                           CsiCase{"Intermediate", "1 ", false, {}},
                                           CsiCase{"LaterNumbersDropped", std::string(40, ';') + "7", true,
                                                   std::vector<int>(CsiNumbers::kMost, 0)}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CsiNumbers, GivesTheDefaultForAMissingOrZeroNumber) {
    const CsiNumbers parsed = ParseCsiNumbers("0;3");
    EXPECT_EQ(parsed.At(0, 1), 1);
    EXPECT_EQ(parsed.At(1, 1), 3);
    EXPECT_EQ(parsed.At(2, 1), 1);
}

}  // namespace
}  // namespace frundak::console
