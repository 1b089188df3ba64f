// The data folder's modes on a real file system: a folder and files an older host (or a loose umask)
// made readable by everyone are narrowed, and what is made afterwards is the sysop's alone.
#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "temp_folder.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

using e2e::ModeOf;

struct DataFolderModes : ::testing::Test {
    DataFolderModes() : oldMask(umask(0)) {
        chmod(folder.c_str(), 0755);
        for (const char* name :
             {"messages.db", "messages.db-wal", "lockouts.db", "frundak-host.log", "other.txt"})
            scratch.Write(name, "x", 0666);
    }
    ~DataFolderModes() override { umask(oldMask); }
    mode_t oldMask;
    const e2e::TempFolder scratch{"frundak-modes"};
    const fs::path folder = scratch.Path();
};

TEST_F(DataFolderModes, LeaveTheSysopAloneWithTheCallersMessagesWhateverTheUmask) {
    struct Case {
        bool service;
        mode_t folder;
        mode_t file;
    };
    for (const Case& c : {Case{false, 0700, 0600}, Case{true, 0750, 0640}}) {
        SCOPED_TRACE(c.service ? "under the service" : "a board or door of a user");
        chmod(folder.c_str(), 0755);
        for (const char* name : {"messages.db", "messages.db-wal", "lockouts.db", "frundak-host.log"})
            chmod((folder / name).c_str(), 0666);
        EXPECT_EQ(SecureDataFolder(folder.string(), c.service), "");
        EXPECT_EQ(ModeOf(folder), c.folder);
        for (const char* name : {"messages.db", "messages.db-wal", "lockouts.db", "frundak-host.log"})
            EXPECT_EQ(ModeOf(folder / name), c.file) << name;
        EXPECT_EQ(ModeOf(folder / "other.txt"), 0666U);  // not one of the host's files: the sysop's own
        // What is made from now on, by SQLite or the log, gets no more than the mask allows.
        const fs::path made = folder / (c.service ? "made-service" : "made");
        std::FILE* file = std::fopen(made.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        EXPECT_EQ(ModeOf(made), c.file);
    }
}

TEST_F(DataFolderModes, NeverWidensAModeAlreadyNarrower) {
    chmod(folder.c_str(), 0500 | 0200);
    chmod((folder / "messages.db").c_str(), 0400);
    EXPECT_EQ(SecureDataFolder(folder.string(), true), "");
    EXPECT_EQ(ModeOf(folder), 0700U);
    EXPECT_EQ(ModeOf(folder / "messages.db"), 0400U);
}

// An older host made chats/ 0700 with 0600 files even under the service: the group sysop could read
// the messages but not the transcripts. The service opens them to the group; a board of a user keeps
// them its own.
TEST_F(DataFolderModes, OpensAnOlderHostsTranscriptsToTheServicesGroupAndNarrowsThemElsewhere) {
    const fs::path chats = folder / "chats";
    fs::create_directory(chats);
    std::ofstream(chats / "2026-12-25-node1-Ann.txt") << "Chat transcript\n";
    chmod(chats.c_str(), 0700);
    chmod((chats / "2026-12-25-node1-Ann.txt").c_str(), 0600);
    EXPECT_EQ(SecureDataFolder(folder.string(), true), "");
    EXPECT_EQ(ModeOf(chats), 0750U);
    EXPECT_EQ(ModeOf(chats / "2026-12-25-node1-Ann.txt"), 0640U);

    EXPECT_EQ(SecureDataFolder(folder.string(), false), "");
    EXPECT_EQ(ModeOf(chats), 0700U);
    EXPECT_EQ(ModeOf(chats / "2026-12-25-node1-Ann.txt"), 0600U);

    chmod(chats.c_str(), 0500);  // the sysop's own choice
    EXPECT_EQ(SecureDataFolder(folder.string(), true), "");
    EXPECT_EQ(ModeOf(chats), 0500U);
    chmod(chats.c_str(), 0700);
}

// A sysop's command with no --data reads the service's folder when the one looked up holds nothing of
// a board, as the console watches the service's run folder.
TEST_F(DataFolderModes, ASysopsCommandReadsTheServicesFolderWhenItsOwnHoldsNoBoard) {
    const fs::path own = folder / "own";
    const fs::path service = folder / "service";
    fs::create_directory(own);
    fs::create_directory(service);
    const auto chosen = [&](bool named, const fs::path& serviceData) {
        const SysopFolders folders = ChooseSysopFolders(own.string(), own.string() + "/run", named,
                                                        serviceData.string(), "/run/service");
        return folders.data + (folders.service ? " (the service's) " : " ") + folders.run;
    };
    EXPECT_EQ(chosen(false, service), service.string() + " (the service's) /run/service");
    EXPECT_EQ(chosen(true, service), own.string() + " " + own.string() + "/run");           // --data names it
    EXPECT_EQ(chosen(false, folder / "none"), own.string() + " " + own.string() + "/run");  // no service here
    fs::remove(own);
    EXPECT_EQ(chosen(false, service),
              service.string() + " (the service's) /run/service");  // own not made yet
    for (const char* name : {"messages.db", "board.lock", "pages.txt", "chats", "frundak-host.log"}) {
        fs::create_directories(own);
        std::ofstream(own / name) << "x";
        EXPECT_FALSE(HoldsBoardData(service.string()));
        EXPECT_EQ(chosen(false, service), own.string() + " " + own.string() + "/run") << name;
        fs::remove_all(own);
    }
}

}  // namespace
}  // namespace frundak::console
