// Chat transcript files: their names whatever the caller's name, how they are made, and their text.
#include "store/chat_transcript.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;

// The tests' times are local times in UTC, so the stamps are known.
struct InUtc : ::testing::Test {
    InUtc() {
        if (const char* zone = getenv("TZ")) saved = zone;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~InUtc() override {
        if (saved) {
            setenv("TZ", saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved;
};

constexpr std::time_t kChristmas = 1798191000;  // 2026-12-25 09:30:00 UTC

TEST_F(InUtc, FileNamesAreSafeWhateverTheCallersName) {
    const struct {
        const char* caller;
        const char* name;
    } cases[] = {
        {"Ann Example", "2026-12-25-node3-Ann_Example.txt"},
        {"../../etc/passwd", "2026-12-25-node3-______etc_passwd.txt"},
        {"..", "2026-12-25-node3-__.txt"},
        {"a\x1b[2J\n\x7f", "2026-12-25-node3-a__2J__.txt"},
        {"J\x94rg", "2026-12-25-node3-J_rg.txt"},
        {"", "2026-12-25-node3-caller.txt"},
        {"0123456789012345678901234567890123456789", "2026-12-25-node3-01234567890123456789012345678901.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptFileName(kChristmas, 3, c.caller), c.name) << c.caller;
}

TEST(TranscriptNames, OnlyAPlainNameIsOneInsideTheChatsFolder) {
    for (const char* good : {"2026-12-25-node1-Ann.txt", "notes", "a..b"})
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "../messages.db", "a/b", "/etc/passwd", ".hidden", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    EXPECT_FALSE(IsPlainFileName(std::string(256, 'a')));
}

TEST_F(InUtc, AChatIsWrittenAsItGoesWithItsHeaderLinesAndEnd) {
    TempFolder data;
    std::string path;
    {
        ChatTranscript transcript(data.String(), {"J\x94rg", "192.0.2.7", 2, kChristmas});
        path = transcript.Path();
        EXPECT_EQ(path, data.String() + "/chats/2026-12-25-node2-J_rg.txt");
        ASSERT_TRUE(transcript.Line(kChristmas + 15, true, "hello \x1b[31msysop"));
        EXPECT_NE(e2e::ReadFile(path).find("09:30:15 caller: hello ?[31msysop\n"),
                  std::string::npos);  // already there
        ASSERT_TRUE(transcript.Line(kChristmas + 20, false, "hi J\x94rg"));
        ASSERT_TRUE(transcript.End(kChristmas + 300, "0:05:00"));
    }
    EXPECT_EQ(e2e::ReadFile(path),
              "Chat transcript\n"
              "Caller:  J\xc3\xb6rg\n"
              "Node:    2\n"
              "Address: 192.0.2.7\n"
              "Start:   2026-12-25 09:30:00 +0000\n"
              "\n"
              "09:30:15 caller: hello ?[31msysop\n"
              "09:30:20 sysop:  hi J\xc3\xb6rg\n"
              "\n"
              "End:     2026-12-25 09:35:00 +0000, after 0:05:00\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((data.Path() / "chats").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Under the service the data folder is 0750 for the group frundak: its transcripts are the group's to
// read, as its messages are (the umask, 0027 there, takes nothing more away).
TEST_F(InUtc, AreTheGroupsToReadWhereTheDataFolderIs) {
    TempFolder data;
    ASSERT_EQ(chmod(data.String().c_str(), 0750), 0);
    const mode_t mask = umask(0027);
    std::string path;
    {
        ChatTranscript transcript(data.String(), TranscriptStart{"Ann", "192.0.2.7", 1, kChristmas});
        path = transcript.Path();
    }
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(stat((data.Path() / "chats").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
}

TEST_F(InUtc, ANewChatNeverWritesOverAnotherOrThroughALink) {
    TempFolder data;
    const TranscriptStart start{"Ann", "192.0.2.7", 1, kChristmas};
    ChatTranscript first(data.String(), start);
    ChatTranscript second(data.String(), start);
    EXPECT_EQ(second.Path(), data.String() + "/chats/2026-12-25-node1-Ann-2.txt");
    EXPECT_NE(first.Path(), second.Path());

    // A link where the next name would be is passed over, and the file it points to left alone.
    const std::string target = data.Write("target.txt", "keep me").string();
    std::filesystem::create_symlink(target, data.Path() / "chats" / "2026-12-25-node1-Ann-3.txt");
    ChatTranscript third(data.String(), start);
    EXPECT_EQ(third.Path(), data.String() + "/chats/2026-12-25-node1-Ann-4.txt");
    EXPECT_EQ(e2e::ReadFile(target), "keep me");

    // A chats folder that is a link is refused.
    TempFolder other;
    TempFolder linked;
    std::filesystem::create_directory_symlink(other.Path(), linked.Path() / "chats");
    EXPECT_THROW(ChatTranscript(linked.String(), start), std::runtime_error);
}

}  // namespace
}  // namespace frundak::console
