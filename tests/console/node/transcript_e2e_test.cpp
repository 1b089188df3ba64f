// Chat transcripts end to end: the board with --transcripts, which every node gets, a real chat with
// the real plug-in, and the file it leaves in the data folder, also when the node is killed mid-line.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_process.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

constexpr int kSysopPaneRow = 4;
constexpr int kCallerPaneRow = 15;

struct Transcripts : ::testing::Test {
    void ChatWith(CallerTerminal& caller, const std::string& name) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(name + "\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type("a word\r");
        ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
        sysop.Type("c");
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    }

    // The one transcript in the chats folder.
    std::filesystem::path OnlyTranscript() const {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folders.data + "/chats", error))
            files.push_back(entry.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::filesystem::path() : files.front();
    }

    NodeFolders folders;
    SysopConsole sysop{folders.HostArgs({"--transcripts"})};
};

TEST_F(Transcripts, RecordEachFinishedLineOfBothSidesAndTheChatsEnd) {
    CallerTerminal caller(sysop.ListenPort());
    ChatWith(caller, "Ann");
    caller.Type("hello sysop\r");
    ASSERT_TRUE(sysop.WaitForRow(kCallerPaneRow, "hello sysop")) << sysop.Screen().Text();
    sysop.Type("hi ann\r");
    ASSERT_TRUE(caller.WaitForRow(kSysopPaneRow, "hi ann")) << caller.Screen().Text();
    caller.Type("typo\b\b\bhanks");  // still being typed when the chat ends
    ASSERT_TRUE(sysop.WaitFor("thanks")) << sysop.Screen().Text();
    sysop.Type("\x1b");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();

    const std::filesystem::path file = OnlyTranscript();
    EXPECT_NE(file.filename().string().find("-node1-Ann.txt"), std::string::npos) << file;
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("Chat transcript\nCaller:  Ann\nNode:    1\nAddress: 127.0.0.1\nStart:   ", 0), 0u)
        << text;
    const std::size_t hello = text.find(" caller: hello sysop\n");
    const std::size_t hi = text.find(" sysop:  hi ann\n");
    const std::size_t thanks = text.find(" caller: thanks\n");
    EXPECT_NE(hello, std::string::npos) << text;
    EXPECT_NE(hi, std::string::npos) << text;
    EXPECT_NE(thanks, std::string::npos) << text;
    EXPECT_LT(hello, hi);
    EXPECT_LT(hi, thanks);
    EXPECT_NE(text.find("\nEnd:     "), std::string::npos) << text;
    EXPECT_NE(folders.Log().find("is recorded in " + file.string()), std::string::npos) << folders.Log();
}

TEST_F(Transcripts, KeepTheFinishedLinesWhenTheNodeIsKilledMidLine) {
    CallerTerminal caller(sysop.ListenPort());
    ChatWith(caller, "Ann");
    caller.Type("first line\r");
    ASSERT_TRUE(sysop.WaitForRow(kCallerPaneRow, "first line")) << sysop.Screen().Text();
    caller.Type("half a li");
    ASSERT_TRUE(sysop.WaitFor("half a li")) << sysop.Screen().Text();
    const pid_t node = NodePid(folders.Log(), 1);
    ASSERT_GT(node, 0) << folders.Log();
    ASSERT_EQ(kill(node, SIGKILL), 0);
    EXPECT_TRUE(caller.WaitClosed());

    const std::string text = ReadFile(OnlyTranscript());
    EXPECT_NE(text.find(" caller: first line\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("half a li"), std::string::npos) << text;
    EXPECT_EQ(text.find("End:"), std::string::npos) << text;
}

}  // namespace
}  // namespace frundak::e2e
