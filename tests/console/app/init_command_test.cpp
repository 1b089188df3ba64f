// `frundak-host init DIR`: the sample's files written into a folder of the test's own, never over a file
// that is there already.
#include "app/init_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

using e2e::ReadFile;

struct InitCommand : ::testing::Test {
    int Run(std::vector<std::string> args, const std::string& sample = FRUNDAK_SAMPLE_CONFIG) {
        out.str("");
        err.str("");
        return RunInitCommand(sample, args, out, err);
    }
    const e2e::TempFolder folder{"frundak-init"};
    const fs::path root = folder.Path();
    std::ostringstream out, err;
};

TEST_F(InitCommand, WritesEveryFileOfTheSampleIntoANewFolder) {
    const fs::path target = root / "board" / "config";
    ASSERT_EQ(Run({target.string()}), 0) << err.str();
    for (const char* file : {"frundak.ini", "frundak.tune", "text/bulletin.txt"}) {
        EXPECT_EQ(ReadFile(target / file), ReadFile(fs::path(FRUNDAK_SAMPLE_CONFIG) / file)) << file;
    }
    EXPECT_NE(out.str().find("--config " + target.string()), std::string::npos) << out.str();
}

TEST_F(InitCommand, RefusesAFolderWithAnyOfTheFilesAndWritesNothing) {
    fs::create_directories(root / "text");
    std::ofstream(root / "text" / "bulletin.txt") << "the sysop's own bulletin";
    EXPECT_EQ(Run({root.string()}), 1);
    EXPECT_NE(err.str().find("bulletin.txt"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("nothing was written"), std::string::npos) << err.str();
    EXPECT_EQ(ReadFile(root / "text" / "bulletin.txt"), "the sysop's own bulletin");
    EXPECT_FALSE(fs::exists(root / "frundak.ini"));
}

TEST_F(InitCommand, ExplainsItselfOnHelpAndOnABadCommandLine) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("Usage: frundak-host init DIR"), std::string::npos);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"a", "b"}, {"--force"}}) {
        EXPECT_EQ(Run(bad), 2);
        EXPECT_NE(err.str().find("Usage: frundak-host init DIR"), std::string::npos);
    }
    EXPECT_EQ(Run({(root / "x").string()}, ""), 1);
    EXPECT_NE(err.str().find("sample configuration"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace frundak::console
