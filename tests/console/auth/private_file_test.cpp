// The sysop's private files: refused when others may read or change them, written whole or not at all,
// one writer at a time.
#include "store/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

namespace frundak::console::auth {
namespace {

using e2e::ModeOf;
using e2e::ReadFile;
using e2e::TempFolder;

TEST(PrivateFileRead, RefusesByNameAFileOthersMayReadOrWrite) {
    struct Case {
        mode_t mode;
        Privacy privacy;
        const char* error;  // empty: read
    };
    // Secret files allow the group and the rest of the world nothing, while Unwritable files may
    // be read by anyone but changed by the owner alone. A single group bit is enough to refuse:
    // 0640 fails as Secret, 0664 as Unwritable.
    const Case cases[] = {
        {0600, Privacy::Secret, ""},
        {0400, Privacy::Secret, ""},
        {0640, Privacy::Secret, "is readable by others; make it 0600"},
        {0604, Privacy::Secret, "is readable by others; make it 0600"},
        {0620, Privacy::Secret, "is writable by others; make it 0600"},
        {0644, Privacy::Unwritable, ""},
        {0664, Privacy::Unwritable, "is writable by others; make it 0644"},
        {0646, Privacy::Unwritable, "is writable by others; make it 0644"},
    };
    TempFolder folder{"frundak-auth"};
    for (const Case& item : cases) {
        const std::string path = folder.Write("sysops", "text\n", item.mode);
        // The limit of 100 bytes is far above the five written, so the mode alone decides the
        // outcome.
        const PrivateRead read = ReadPrivateFile(path, item.privacy, 100);
        if (*item.error == '\0') {
            EXPECT_EQ(read.status, PrivateRead::Status::Read) << std::oct << item.mode << " " << read.error;
            EXPECT_EQ(read.text, "text\n");
        } else {
            EXPECT_EQ(read.status, PrivateRead::Status::Refused) << std::oct << item.mode;
            EXPECT_EQ(read.error, path + ": " + item.error);
            // A refused read hands back no text, so a caller that overlooks the status still gets
            // nothing from the file.
            EXPECT_EQ(read.text, "");
        }
    }
}

TEST(PrivateFileRead, TellsAMissingFileFromALinkAFolderAndAFileTooLarge) {
    TempFolder folder{"frundak-auth"};
    // A missing file has a status of its own, apart from Refused, so that callers can treat it as
    // an empty list and not as an error.
    EXPECT_EQ(ReadPrivateFile(folder.String() + "/none", Privacy::Secret, 100).status,
              PrivateRead::Status::Missing);
    const std::string real = folder.Write("real", "text", 0600);
    // The link points to a file that would be read under its own name, so the refusal can only
    // come from the link.
    ASSERT_EQ(symlink(real.c_str(), (folder.String() + "/link").c_str()), 0);
    EXPECT_EQ(ReadPrivateFile(folder.String() + "/link", Privacy::Secret, 100).error,
              folder.String() + "/link: is a symbolic link; put the file itself there");
    ASSERT_EQ(mkdir((folder.String() + "/dir").c_str(), 0700), 0);
    EXPECT_EQ(ReadPrivateFile(folder.String() + "/dir", Privacy::Secret, 100).error,
              folder.String() + "/dir: is no plain file");
    // The file holds four bytes against a limit of three. It is refused whole, not cut to the
    // limit.
    EXPECT_EQ(ReadPrivateFile(real, Privacy::Secret, 3).error, real + ": is too large (3 bytes at most)");
}

TEST(PrivateFileRead, RefusesAFileOfAnotherUserUnlessItIsRoots) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder folder{"frundak-auth"};
    const std::string path = folder.Write("sysop_keys", "text", 0644);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    // Root reads the board's file (sudo frundak-host sysop-passwd --list); the board's user would not.
    EXPECT_EQ(ReadPrivateFile(path, Privacy::Unwritable, 100).status, PrivateRead::Status::Read);
    // The child below runs as uid 1, which needs search permission on this folder to reach the
    // file at all.
    ASSERT_EQ(chmod(folder.String().c_str(), 0755), 0);
    // Root given up with setuid cannot be taken back, so the switch happens in a child and the
    // test keeps its own rights. The exit code carries the result: 0 for the expected error, 1 for
    // another one, 2 when the switch failed, 77 when the path is out of reach.
    const int code = e2e::ExitOfChild([&path] {
        // The group goes first: once the user id is no longer root, setgid to a foreign group
        // would be denied.
        if (setgid(1) != 0 || setuid(1) != 0) return 2;  // daemon, neither root nor the file's owner
        if (access(path.c_str(), F_OK) != 0) return 77;  // a TMPDIR that user cannot reach
        const PrivateRead read = ReadPrivateFile(path, Privacy::Unwritable, 100);
        return read.error == path + ": belongs to another user (uid 65534); the board's user must own it" ? 0
                                                                                                          : 1;
    });
    if (code == 77) GTEST_SKIP() << "the scratch folder's parents keep other users out";
    EXPECT_EQ(code, 0);
}

TEST(PrivateFileWrite, PutsTheWholeTextInPlaceWithItsModeWhateverTheUmask) {
    TempFolder folder{"frundak-auth"};
    const std::string path = folder.String() + "/sysops";
    // With a umask of 0 nothing masks a mode that is too wide, so the 0600 found below must come
    // from ReplacePrivateFile itself. The umask belongs to the whole process and is put back at
    // once for the tests that follow.
    const mode_t old = umask(0);
    EXPECT_EQ(ReplacePrivateFile(path, "one\n", 0600), "");
    umask(old);
    EXPECT_EQ(ReadFile(path), "one\n");
    EXPECT_EQ(ModeOf(path), 0600u);
    // The second call meets an existing file and must replace its text, not add to it.
    EXPECT_EQ(ReplacePrivateFile(path, "two\n", 0600), "");
    EXPECT_EQ(ReadFile(path), "two\n");
    // Nothing is left beside it.
    int entries = 0;
    // The iterator skips only "." and "..", so a leftover temporary file would be counted even
    // under a hidden name.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.String())) ++entries;
    EXPECT_EQ(entries, 1);
}

// A write that the disk cannot take (a file size limit stands in for a full disk) leaves the old file.
void WriteOverTheLimit(const std::string& path) {
    // By default SIGXFSZ kills the process that writes past its limit. Ignored, it lets the write
    // fail with EFBIG, which is the "File too large" in the error expected below.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 10 bytes, so the 1000 bytes of the new text cannot fit.
    const struct rlimit limit = {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string error = ReplacePrivateFile(path, std::string(1000, 'x'), 0600);
    // _exit ends the child without running the destructors and exit handlers it copied from the
    // test, so the folder is left for the parent to look at and remove.
    _exit(error == path + ": cannot be written (File too large); the file is as it was" ? 0 : 1);
}

TEST(PrivateFileWrite, KeepsTheOldFileWhenTheNewOneCannotBeWrittenWhole) {
    TempFolder folder{"frundak-auth"};
    const std::string path = folder.Write("sysops", "ann:old\n", 0600);
    // The size limit and the ignored signal stay in the child. WriteOverTheLimit leaves through
    // _exit, so the return below it only gives the lambda its int result.
    EXPECT_EQ(e2e::ExitOfChild([&] {
                  WriteOverTheLimit(path);
                  return 0;
              }),
              0);
    EXPECT_EQ(ReadFile(path), "ann:old\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.String())) ++entries;
    EXPECT_EQ(entries, 1);  // the temporary file is gone
}

// Adds one line to the file 50 times, each a read, a change and a write under the folder's lock.
void AppendFiftyLines(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    for (int i = 0; i < 50; ++i) {
        // The lock is taken before the read and held to the end of the loop body, after the write.
        // If it covered the write alone, both processes could read the same text, and the later
        // write would drop the other's line.
        const FolderLock lock(folder);
        if (!lock.Error().empty()) _exit(1);
        // The limit of 1 MiB leaves ample room for the hundred short lines that two writers make
        // together.
        const PrivateRead read = ReadPrivateFile(path, Privacy::Secret, 1 << 20);
        if (!ReplacePrivateFile(path, read.text + std::to_string(getpid()) + "\n", 0600).empty()) _exit(1);
    }
    // Ending here keeps a forked child from returning into the test that called it and running the
    // rest of it a second time.
    _exit(0);
}

TEST(PrivateFileCreate, MakesAFileOnceAndNeverReplacesOne) {
    TempFolder folder{"frundak-auth"};
    const std::string path = folder.String() + "/key";
    EXPECT_EQ(CreatePrivateFile(path, "first", 0600), "");
    EXPECT_EQ(ModeOf(path), 0600u);
    // An existing file makes the creation fail instead of being replaced. The three checks below
    // show the error that names the cause, the first text still in place, and no file left under
    // the ".new" name.
    const std::string error = CreatePrivateFile(path, "second", 0600);
    EXPECT_NE(error.find(path + ": cannot be written (File exists)"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(FolderLock, LetsTwoWritersAtOnceLoseNothing) {
    TempFolder folder{"frundak-auth"};
    const std::string path = folder.Write("steps", "", 0600);
    // The first writer is forked by hand because ExitOfChild waits for its child. Started before
    // that call, it can run alongside the second writer.
    const pid_t first = fork();
    if (first == 0) AppendFiftyLines(path);
    EXPECT_EQ(e2e::ExitOfChild([&] {
                  AppendFiftyLines(path);
                  return 0;
              }),
              0);
    int status = 0;
    // The first writer may outlast the second, so it is waited for before the file is read and its
    // lines are counted.
    waitpid(first, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadFile(path);
    // Two writers with 50 lines each make 100; one lost update would leave fewer.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);
}

TEST(OwnerForBoard, UnderRootGivesANewFileTheDataFoldersOwnerAndKeepsAnOldFilesOwner) {
    TempFolder folder{"frundak-auth"};
    const std::string data = folder.String() + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
    const std::string path = folder.String() + "/sysops";
    // Without root a process cannot give files away, so no owner is offered and the rest of the
    // test does not apply.
    if (geteuid() != 0) {
        EXPECT_FALSE(OwnerForBoard(path, data));
        return;
    }
    // The user and group ids differ on purpose, so that a mix-up of the two would show in the
    // checks on the written file.
    ASSERT_EQ(chown(data.c_str(), 65534, 65533), 0);
    const std::optional<FileOwner> owner = OwnerForBoard(path, data);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->uid, 65534u);
    EXPECT_EQ(ReplacePrivateFile(path, "x\n", 0600, owner), "");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65533u);
    // The folder goes back to root while the file stays with 65534. The two now disagree, and the
    // next check tells which of them OwnerForBoard follows once the file exists.
    ASSERT_EQ(chown(data.c_str(), 0, 0), 0);
    EXPECT_EQ(OwnerForBoard(path, data)->uid, 65534u);  // the file's, not the folder's
}

}  // namespace
}  // namespace frundak::console::auth
