// Finding and reading the drop file on a real file system: the search order, letter case, a file
// named directly, BBSDEV_DRP, and the files that must be refused.
#include "door/drop_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "drop_files.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;
using test::Bbsdev;
using test::Door32;
using test::DoorSys;
using test::Dorinfo;

constexpr int64_t kNow = 1'700'000'000;

DoorEnvironment WithBbsdev(const std::string& path) {
    DoorEnvironment environment;
    environment.bbsdevDrp = path;
    return environment;
}

class DropFolder : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        return scratch.Write(name, text).string();
    }
    LoadedDropFile Load(const std::string& given, DoorEnvironment environment = {},
                        std::optional<int> node = std::nullopt) {
        return LoadDropFile(given, environment, node, kNow);
    }
    std::string Folder() const { return folder.string(); }

    const e2e::TempFolder scratch{"frundak-drop"};
    const fs::path folder = scratch.Path();
};

TEST_F(DropFolder, FindsEachFormatWhateverTheLetterCase) {
    struct Case {
        const char* name;
        std::string text;
        DropFormat format;
    };
    const Case cases[] = {
        {"DOOR32.SYS", Door32("2", "7", "x", "Upper", "60"), DropFormat::Door32},
        {"door32.sys", Door32("2", "7", "x", "Lower", "60", "\n"), DropFormat::Door32},
        {"Door.Sys", DoorSys("60", "1", "Mixed"), DropFormat::DoorSys},
        {"dorinfo1.def", Dorinfo("Low", "Case", "5"), DropFormat::Dorinfo},
        {"DORINFO4.DEF", Dorinfo("Node", "Four", "5"), DropFormat::Dorinfo},
        {"bbsdev.drp", Bbsdev("stdio", "", "Dev", ""), DropFormat::Bbsdev},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string path = Write(c.name, c.text);
        const LoadedDropFile loaded = Load(Folder());
        ASSERT_EQ(loaded.error, "");
        EXPECT_EQ(loaded.file->format, c.format);
        EXPECT_EQ(loaded.path, path);
    }
}

TEST_F(DropFolder, PrefersDoor32ThenDoorSysThenDorinfo) {
    Write("dorinfo1.def", Dorinfo("From", "Dorinfo", "5"));
    Write("door.sys", DoorSys("60", "1", "FromDoorSys"));
    EXPECT_EQ(Load(Folder()).file->callerName, "FromDoorSys");
    Write("door32.sys", Door32("2", "7", "x", "FromDoor32", "60"));
    EXPECT_EQ(Load(Folder()).file->callerName, "FromDoor32");
}

TEST_F(DropFolder, PicksTheNodesOwnDorinfo) {
    Write("DORINFO1.DEF", Dorinfo("Node", "One", "5"));
    Write("DORINFO3.DEF", Dorinfo("Node", "Three", "5"));
    Write("DORINFOA.DEF", Dorinfo("Node", "Eleven", "5"));
    EXPECT_EQ(Load(Folder(), {}, 3).file->callerName, "Node Three");
    EXPECT_EQ(Load(Folder(), {}, 11).file->callerName, "Node Eleven");
    EXPECT_EQ(Load(Folder()).file->callerName, "Node One");
}

TEST_F(DropFolder, ReadsANamedFileByItsNameOrElseByItsContent) {
    Write("door32.sys", Door32("2", "7", "x", "NotThisOne", "60"));
    EXPECT_EQ(Load(Write("DOOR.SYS", DoorSys("60", "1", "ByName"))).file->format, DropFormat::DoorSys);
    struct Case {
        const char* name;
        std::string text;
        DropFormat format;
    };
    const Case cases[] = {
        {"call.door32", Door32("2", "7", "x", "a", "60"), DropFormat::Door32},
        {"call.doorsys", DoorSys("60", "1", "a"), DropFormat::DoorSys},
        {"call.dorinfo", Dorinfo("a", "b", "1"), DropFormat::Dorinfo},
        {"call.bbsdev", Bbsdev("stdio", "", "a", ""), DropFormat::Bbsdev},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedDropFile loaded = Load(Write(c.name, c.text));
        ASSERT_EQ(loaded.error, "");
        EXPECT_EQ(loaded.file->format, c.format);
    }
    const std::string odd = Write("notes.txt", "hello\nworld\n");
    EXPECT_EQ(Load(odd).error,
              odd + ": not a drop file this door knows (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFOx.DEF)");
}

TEST_F(DropFolder, TakesBbsdevDrpFromTheEnvironmentFirst) {
    Write("door32.sys", Door32("2", "7", "x", "FromFolder", "60"));
    const std::string drp = Write("elsewhere.drp", Bbsdev("stdio", "", "FromEnvironment", ""));
    EXPECT_EQ(Load(Folder(), WithBbsdev(drp)).file->callerName, "FromEnvironment");
    EXPECT_EQ(Load("", WithBbsdev(drp)).file->callerName, "FromEnvironment");
    // A file named on the command line is the sysop's own choice.
    EXPECT_EQ(Load(Folder() + "/door32.sys", WithBbsdev(drp)).file->callerName, "FromFolder");
    const LoadedDropFile missing = Load(Folder(), WithBbsdev(Folder() + "/gone.drp"));
    EXPECT_EQ(missing.error, Folder() + "/gone.drp: No such file or directory");
}

TEST_F(DropFolder, RefusesWhatIsMissingOrUnreadable) {
    EXPECT_EQ(Load(Folder()).error,
              "no drop file (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) in " + Folder());
    EXPECT_EQ(Load(Folder() + "/DOOR32.SYS").error, Folder() + "/DOOR32.SYS: No such file or directory");
    EXPECT_EQ(Load(Folder() + "/no-such-folder/").error,
              Folder() + "/no-such-folder/: No such file or directory");

    fs::create_directory(folder / "DOOR32.SYS");
    EXPECT_EQ(Load(Folder()).error, Folder() + "/DOOR32.SYS: not a regular file");
    fs::remove(folder / "DOOR32.SYS");

    ASSERT_EQ(mkfifo((folder / "door.sys").c_str(), 0600), 0);
    EXPECT_EQ(Load(Folder()).error, Folder() + "/door.sys: not a regular file");
    fs::remove(folder / "door.sys");

    const std::string big =
        Write("DOOR32.SYS", Door32("2", "7", "x", "a", "60") + std::string(kMaxDropFileBytes, ' '));
    EXPECT_EQ(Load(Folder()).error, big + ": too large for a drop file (more than 65536 bytes)");

    const std::string shortFile = Write("DOOR32.SYS", "2\n7\n");
    EXPECT_EQ(Load(Folder()).error, shortFile + ": DOOR32.SYS: 2 lines, expected 11");
    fs::remove(shortFile);

    // Random bytes of twelve lines and more, under a DORINFO name: the name lines betray them.
    std::string noise;
    for (int i = 0; i < 2000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
    for (int line = 0; line < 14; ++line) noise += "\x03\x90\xFE\x01\n";
    const std::string random = Write("DORINFO1.DEF", noise);
    const LoadedDropFile loaded = Load(Folder());
    EXPECT_FALSE(loaded.file);
    EXPECT_EQ(loaded.error.rfind(random + ": DORINFO: line ", 0), 0U) << loaded.error;
    EXPECT_NE(loaded.error.find("control bytes in the caller's name"), std::string::npos) << loaded.error;
}

TEST_F(DropFolder, RefusesAFileItMayNotRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string path = Write("DOOR32.SYS", Door32("2", "7", "x", "a", "60"));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Load(Folder()).error, path + ": Permission denied");
}

}  // namespace
}  // namespace frundak::console
