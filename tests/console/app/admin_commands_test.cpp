// The sysop's admin commands run against data folders of the test's own: what they print and the exit
// code when the folder is fine, empty, missing or no folder at all.
#include "app/admin_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "unprivileged.h"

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
    using Command =
        std::function<int(const std::string&, const std::vector<std::string>&, std::ostream&, std::ostream&)>;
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
    {"chats", RunChatsCommand, {}, "No chats are recorded.\n"},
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

TEST_F(AdminCommand, ChatsListsTheTranscriptsAndShowsOneByItsNameAlone) {
    fs::create_directory(root / "chats");
    std::ofstream(root / "chats" / "2026-12-25-node2-Bob.txt")
        << "Chat transcript\n09:30:15 caller: \x1b[2Jhi\n";
    std::ofstream(root / "chats" / "2026-12-24-node1-Ann.txt") << "Chat transcript\n";
    std::ofstream(root / "messages.db") << "not a chat";
    EXPECT_EQ(Run(RunChatsCommand, root, {}), 0);
    EXPECT_EQ(out.str(), "2026-12-24-node1-Ann.txt\n2026-12-25-node2-Bob.txt\n");
    EXPECT_EQ(Run(RunChatsCommand, root, {"2026-12-25-node2-Bob.txt"}), 0);
    EXPECT_EQ(out.str(), "Chat transcript\n09:30:15 caller: ?[2Jhi\n");  // no escape reaches the terminal

    for (const char* outside : {"../messages.db", "/etc/passwd", "..", ".", ""}) {
        EXPECT_EQ(Run(RunChatsCommand, root, {outside}), 2) << outside;
        EXPECT_NE(err.str().find("not a name in the chats folder"), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    fs::create_symlink(root / "messages.db", root / "chats" / "link.txt");
    EXPECT_EQ(Run(RunChatsCommand, root, {"link.txt"}), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(Run(RunChatsCommand, root, {"2026-01-01-node1-Nobody.txt"}), 1);
    EXPECT_NE(err.str().find("there is no such chat"), std::string::npos) << err.str();
    EXPECT_EQ(Run(RunChatsCommand, root, {"--help"}), 0);
    EXPECT_NE(out.str().find("Usage: frundak-host chats [FILE]"), std::string::npos);
}

TEST_F(AdminCommand, FailWithTheReasonWhenTheDataFolderMayNotBeRead) {
    const fs::path locked = root / "locked";
    fs::create_directory(locked);
    fs::permissions(root, fs::perms(0755));  // nobody may go through the test's folder, not into locked
    fs::permissions(locked, fs::perms(0700));
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.what);
        const std::string result = testing::RunUnprivileged([&] {
            const int code = Run(c.command, locked, c.args);
            return std::to_string(code) + " " + out.str() + err.str();
        });
        EXPECT_EQ(result.rfind("1 ", 0), 0u) << result;
        EXPECT_NE(result.find(locked.string() + ": the data folder cannot be read (Permission denied)"),
                  std::string::npos)
            << result;
    }
}

}  // namespace
}  // namespace frundak::console
