// The sysop's admin commands run against data folders of the test's own: what they print and the exit
// code when the folder is fine, empty, missing or no folder at all, and for a sysop in the board's group
// with the modes the service gives its files.
#include "app/admin_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "store/chat_transcript.h"
#include "store/lockouts.h"
#include "store/message_base.h"
#include "store/page_log.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

struct AdminCommand : ::testing::Test {
    using Command =
        std::function<int(const std::string&, const std::vector<std::string>&, std::ostream&, std::ostream&)>;
    int Run(const Command& command, const fs::path& data, std::vector<std::string> args) {
        out.str("");
        err.str("");
        return command(data.string(), args, out, err);
    }
    const e2e::TempFolder scratch{"frundak-admin"};
    const fs::path root = scratch.Path();
    std::ostringstream out, err;
};

int Pages(const std::string& data, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err) {
    return RunPagesCommand(data, data + "/run", args, out, err);
}

struct CommandCase {
    const char* what;
    AdminCommand::Command command;
    std::vector<std::string> args;
    const char* empty;  // what it says on an empty data folder, before the folder's name
    const char* where;  // what of the folder it names
};

const CommandCase kCommands[] = {
    {"messages", RunMessagesCommand, {}, "No messages in ", ".\n"},
    {"unlock --list", RunUnlockCommand, {"--list"}, "No callers are locked out in ", ".\n"},
    {"chats", RunChatsCommand, {}, "No chats are recorded in ", "/chats.\n"},
    {"pages", Pages, {}, "No pages in ", ".\n"},
};

// Each says which folder it read: a sysop whose command looked the folder up learns where.
TEST_F(AdminCommand, SayNothingIsStoredOnlyWhenTheDataFolderIsThereAndReadable) {
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.command, root, c.args), 0) << err.str();
        EXPECT_EQ(out.str(), c.empty + root.string() + c.where);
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
    EXPECT_EQ(out.str(), "Chats in " + (root / "chats").string() +
                             ":\n2026-12-24-node1-Ann.txt\n2026-12-25-node2-Bob.txt\n");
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

TEST_F(AdminCommand, PagesListsThePagesOfTheDataFolderAndTheRunFolderInTime) {
    fs::create_directory(root / "run");
    ASSERT_TRUE(KeepPage(PageRecord{1000, 2, PageOutcome::Refused, "Bob", "192.0.2.7", "my \x1b[2Jmodem"},
                         {PageLogPath(root.string())}));
    ASSERT_TRUE(KeepPage(PageRecord{500, 1, PageOutcome::OutsideHours, "J\x94rg", "192.0.2.8", ""},
                         {PageLogPath((root / "run").string())}));  // the data folder was full then
    ASSERT_EQ(Run(Pages, root, {}), 0) << err.str();
    const std::string listed = out.str();
    std::istringstream lines(listed);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Pages in " + root.string() + ":");
    std::getline(lines, line);
    EXPECT_TRUE(line.starts_with("Paged             Node  Caller")) << line;
    std::getline(lines, line);
    EXPECT_TRUE(line.ends_with("     1  J\u00f6rg                 192.0.2.8              outside the hours"))
        << line;
    std::getline(lines, line);
    EXPECT_NE(line.find("     2  Bob"), std::string::npos) << line;
    EXPECT_NE(line.find("refused             my \u2190[2Jmodem"), std::string::npos) << line;  // no escape
    EXPECT_FALSE(std::getline(lines, line));

    ASSERT_EQ(Run(Pages, root, {"1"}), 0);
    EXPECT_EQ(out.str().find("J\u00f6rg"), std::string::npos) << "the last one only";
    EXPECT_NE(out.str().find("Bob"), std::string::npos);
    for (const char* bad : {"x", "0", "-2"}) {
        EXPECT_EQ(Run(Pages, root, {bad}), 2) << bad;
        EXPECT_NE(err.str().find("Usage: frundak-host pages [COUNT]"), std::string::npos);
    }
    EXPECT_EQ(Run(Pages, root, {"--help"}), 0);
    EXPECT_NE(out.str().find("Usage: frundak-host pages [COUNT]"), std::string::npos);
}

// The service's data folder as the service leaves it (0750, files 0640 under its umask 0027, the group
// the board's), read by a sysop in that group who is not the board's user: everything but unlock,
// which says it takes root or the board's user in the words of the other commands.
TEST_F(AdminCommand, ASysopInTheBoardsGroupReadsEverythingAndHearsThatUnlockTakesRoot) {
    if (!testing::CanRunAsGroupMember()) GTEST_SKIP() << "only root can play a member of another group";
    constexpr gid_t kBoardGroup = 4711;
    const fs::path data = root / "service";
    fs::permissions(root, fs::perms(0755));
    fs::create_directory(data);
    ASSERT_EQ(chmod(data.c_str(), 0750), 0);
    const mode_t mask = umask(0027);
    {
        MessageBase base(MessageBasePath(data.string()));
        Message message;
        message.to = "SysOp";
        message.from = "Ann";
        message.subject = "Late night";
        message.body = "Hello\n";
        base.Save(message);
        LockoutStore(LockoutStorePath(data.string())).LockOut("Mallory", "192.0.2.9");
        ChatTranscript chat(data.string(), TranscriptStart{"Ann", "192.0.2.7", 1, 1000});
        ASSERT_TRUE(KeepPage(PageRecord{1000, 1, PageOutcome::Taken, "Ann", "192.0.2.7", "hello"},
                             {PageLogPath(data.string())}));
    }
    umask(mask);
    for (const auto& entry : fs::recursive_directory_iterator(data))
        ASSERT_EQ(chown(entry.path().c_str(), 0, kBoardGroup), 0);
    ASSERT_EQ(chown(data.c_str(), 0, kBoardGroup), 0);

    const std::string result = testing::RunAsGroupMember(kBoardGroup, [&] {
        std::string seen;
        const auto run = [&](const Command& command, std::vector<std::string> args) {
            out.str("");
            err.str("");
            const int code = command(data.string(), args, out, err);
            seen += std::to_string(code) + "|" + out.str() + "|" + err.str() + "\n";
        };
        run(RunMessagesCommand, {});
        run(RunChatsCommand, {});
        run(Pages, {});
        run(RunUnlockCommand, {"--list"});
        run(RunUnlockCommand, {"Mallory"});
        return seen;
    });
    EXPECT_NE(result.find("0|Messages in " + data.string() + ":\n"), std::string::npos) << result;
    EXPECT_NE(result.find("Late night"), std::string::npos) << result;
    EXPECT_NE(result.find("-node1-Ann.txt\n"), std::string::npos) << result;
    EXPECT_NE(result.find("0|Pages in " + data.string()), std::string::npos) << result;
    EXPECT_NE(result.find("0|Lock-outs in " + data.string() + ":\nMallory"), std::string::npos) << result;
    EXPECT_NE(
        result.find("1||frundak-host unlock: " + LockoutStorePath(data.string()) +
                    " cannot be changed by this user (Permission denied): lifting a lock-out takes root or "
                    "the board's user (root): sudo frundak-host unlock Mallory\n"),
        std::string::npos)
        << result;
    EXPECT_EQ(result.find("readonly"), std::string::npos) << result;
    EXPECT_TRUE(LockoutStore(LockoutStorePath(data.string())).IsLockedOut("Mallory", ""));
}

}  // namespace
}  // namespace frundak::console
