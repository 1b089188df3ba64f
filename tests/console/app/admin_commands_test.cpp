// The sysop's admin commands run against data folders of the test's own: what they print and the exit
// code when the folder is fine, empty, missing or no folder at all.
#include "app/admin_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

struct AdminCommand : ::testing::Test {
    AdminCommand() {
        std::string pattern = (fs::temp_directory_path() / "frundak-admin-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~AdminCommand() override {
        std::error_code error;
        fs::remove_all(root, error);
    }
    using Command = std::function<int(const std::string&, const std::vector<std::string>&, std::ostream&,
                                      std::ostream&)>;
    int Run(const Command& command, const fs::path& data, std::vector<std::string> args) {
        out.str("");
        err.str("");
        return command(data.string(), args, out, err);
    }
    fs::path root;
    std::ostringstream out, err;
};

struct CommandCase {
    const char* what;
    AdminCommand::Command command;
    std::vector<std::string> args;
    const char* empty;  // what it says on an empty data folder
};

const CommandCase kCommands[] = {
    {"messages", RunMessagesCommand, {}, "No messages.\n"},
    {"unlock --list", RunUnlockCommand, {"--list"}, "No callers are locked out.\n"},
};

TEST_F(AdminCommand, SayNothingIsStoredOnlyWhenTheDataFolderIsThereAndReadable) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.command, root, c.args), 0) << err.str();
        EXPECT_EQ(out.str(), c.empty);
    }
}

TEST_F(AdminCommand, FailWithTheReasonWhenTheDataFolderIsMissingOrNoFolder) {
    std::ofstream(root / "plain-file") << "x";
    const std::pair<fs::path, const char*> folders[] = {
        {root / "no-such-folder", "No such file or directory"},
        {root / "plain-file", "Not a directory"},
    };
    for (const CommandCase& c : kCommands) {
        for (const auto& [folder, reason] : folders) {
            SCOPED_TRACE(std::string(c.what) + " in " + folder.string());
            EXPECT_EQ(Run(c.command, folder, c.args), 1);
            EXPECT_EQ(out.str(), "");
            EXPECT_NE(err.str().find(folder.string() + ": the data folder cannot be read (" + reason + ")"),
                      std::string::npos)
                << err.str();
        }
    }
    EXPECT_EQ(Run(RunUnlockCommand, root / "no-such-folder", {"Mallory"}), 1);
    EXPECT_NE(err.str().find("the data folder cannot be read"), std::string::npos) << err.str();
}

TEST_F(AdminCommand, FailWithTheReasonWhenTheDataFolderMayNotBeRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder, whatever its mode";
    const fs::path locked = root / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.command, locked, c.args), 1);
        EXPECT_NE(err.str().find("(Permission denied)"), std::string::npos) << err.str();
    }
    fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace frundak::console
