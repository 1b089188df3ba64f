// The screen dump file: one block of 22 lines and an empty line per dump, appended.
#include "chat/dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "chat/session.h"
#include "host/chat_config.h"
#include "test_host.h"

namespace frundak {
namespace {

namespace fs = std::filesystem;
using testing::TestHost;

// Code page 437 box characters, spelled out here apart from the code that writes them.
const std::string kDown = "\xda", kAcross = "\xc4", kUp = "\xbf", kCornerLeft = "\xc0", kCornerRight = "\xd9";

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

std::string Block(const std::string (&sysop)[9], const std::string (&caller)[9]) {
    std::string block = kDown + Repeat(kAcross, 35) + "[GRaVoK]" + Repeat(kAcross, 33) + kUp + "\n";
    for (const std::string& line : sysop) block += line + "\n";
    block += kCornerLeft + Repeat(kAcross, 76) + kCornerRight + "\n";
    block += kDown + Repeat(kAcross, 36) + "[uSeR]" + Repeat(kAcross, 34) + kUp + "\n";
    for (const std::string& line : caller) block += line + "\n";
    block += kCornerLeft + Repeat(kAcross, 76) + kCornerRight + "\n\n";
    return block;
}

const std::string kNoLines[9];

// Runs each test in a fresh folder of its own and goes back to the old one afterwards.
class DumpFile : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        previous = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("frundak-dump-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    std::string Contents() const {
        std::ifstream file(folder / kDumpFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    TestHost host;
    ChatConfig config;
    ChatSession session = MakeChatSession(config);
    fs::path previous;
    fs::path folder;
};

TEST_F(DumpFile, OfEmptyPanesIsTheFourFrameLinesAroundEmptyLines) {
    WriteScreenDump(session);
    EXPECT_EQ(Contents(), Block(kNoLines, kNoLines));
    EXPECT_EQ(Contents().size(), 335u);
    EXPECT_TRUE(host.localOutput.empty()) << "a dump shows nothing";
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(DumpFile, HoldsThePaneLinesAsTypedInOrder) {
    const std::string full(79, 'w');
    std::strcpy(session.sysopPane.lines[0], "100% sure %s %d");
    std::strcpy(session.sysopPane.lines[1], full.c_str());
    std::strcpy(session.sysopPane.lines[2], "half");  // the current line, typed so far
    std::strcpy(session.callerPane.lines[0], "caf\x82 \x9b\xe4");
    std::strcpy(session.callerPane.lines[8], "last");
    session.fontMode = 4;  // letter styles change only what is drawn
    WriteScreenDump(session);

    const std::string sysop[9] = {"100% sure %s %d", full, "half"};
    const std::string caller[9] = {"caf\x82 \x9b\xe4", "", "", "", "", "", "", "", "last"};
    EXPECT_EQ(Contents(), Block(sysop, caller));
}

TEST_F(DumpFile, AppendsOneBlockPerDumpAfterWhatTheFileHeld) {
    {
        std::ofstream earlier(folder / kDumpFileName, std::ios::binary);
        earlier << "an earlier chat\r\n";
    }
    std::strcpy(session.callerPane.lines[0], "hi");
    WriteScreenDump(session);
    WriteScreenDump(session);
    const std::string caller[9] = {"hi"};
    EXPECT_EQ(Contents(), "an earlier chat\r\n" + Block(kNoLines, caller) + Block(kNoLines, caller));
}

TEST_F(DumpFile, ThatCannotBeOpenedShowsNothingAndSaysWhyInTheLog) {
    fs::create_directory(folder / kDumpFileName);  // fails even for root, unlike a read-only folder
    WriteScreenDump(session);
    EXPECT_TRUE(host.localOutput.empty());
    const std::string expected =
        std::string("0: FRuNDaK : ERROR ; cannot open frundak.dmp: ") + std::strerror(EISDIR);
    EXPECT_EQ(host.logLines, std::vector<std::string>{expected});
    EXPECT_TRUE(fs::is_directory(folder / kDumpFileName));
    EXPECT_TRUE(fs::is_empty(folder / kDumpFileName));
}

}  // namespace
}  // namespace frundak
