// A module that is not installed: no table, and the reason names the file and both places looked in.
#include "process/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace frundak::console {
namespace {

TEST(ModuleTable, AModuleNotInstalledGivesNoTableAndSaysWhereItWasLookedFor) {
    char program[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    const std::string folder = std::string(program).substr(0, std::string(program).rfind('/'));
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second from what the first found
        std::string error;
        EXPECT_EQ(ModuleTable("absent", "frundak_module_absent", &error), nullptr);
        EXPECT_EQ(error, "frundak-absent.so is installed neither in " + folder + " nor in " + folder +
                             "/../lib/frundak");
    }
    std::string error;
    EXPECT_EQ(ModulePath("absent", &error), "");
    EXPECT_NE(error.find("frundak-absent.so"), std::string::npos);
}

}  // namespace
}  // namespace frundak::console
