// The entry: the intercept installed first, the ANSI refusal, and the plug-in's user record.
#include "entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_api.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

TEST(Entry, RefusesACallerWithoutAnsiWithOnlyTheRefusalText) {
    TestHost host;
    host.SetUser("Plain Caller", /*ansi=*/false);
    host.Local("x");
    EXPECT_EQ(host.Run({"frundak", "page"}), 0);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].name, "HostInstallHandler");
    EXPECT_EQ(host.calls[0].args[0], "6");
    EXPECT_EQ(host.calls[1].name, "HostPrintf");
    EXPECT_EQ(host.calls[1].args[0], "\x0cNo Way THe GRaVoK iS GoNNa CHaT WiTH a NoN-aNSi LaMeR!!!\n\t");
    EXPECT_EQ(host.local.Row(1), "No Way THe GRaVoK iS GoNNa CHaT WiTH a NoN-aNSi LaMeR!!!");
    EXPECT_EQ(host.caller.Row(1), host.local.Row(1));
    EXPECT_EQ(host.PendingLocalKeys().size(), 1u) << "no key is read";
}

TEST(Entry, InstallsTheInterceptBeforeTheAnsiTest) {
    TestHost host;
    host.SetUser("Plain Caller", /*ansi=*/false);
    host.Run();
    ASSERT_NE(host.localKeyHandler, nullptr);
    EXPECT_EQ(host.localKeyHandler(0x3B00), 1);
    EXPECT_EQ(host.localKeyHandler(0x4700), 0);
}

// The first host call after the configuration tells the path: the page dialogue begins with a clear,
// the chat with function 20.
std::string PathTaken(const TestHost& host) {
    bool configured = false;
    for (const auto& call : host.calls) {
        if (call.name == "HostGetIniVar") {
            configured = true;
            continue;
        }
        if (!configured) continue;
        if (call.name == "HostMenuFunction" && call.args[0] == "20") return "chat";
        if (call.name == "HostPrintf" && call.args[0] == "\x1b[2J") return "page";
        return "other: " + call.name;
    }
    return "none";
}

TEST(Entry, ChoosesThePageOrTheChatByTheParameter) {
    struct Case {
        std::vector<std::string> args;
        const char* path;
    };
    for (const Case& c : {Case{{"frundak", "page"}, "page"}, Case{{"frundak", "PAGE"}, "page"},
                          Case{{"frundak", "Page"}, "page"}, Case{{"frundak"}, "chat"},
                          Case{{"frundak", "pager"}, "chat"}, Case{{"frundak", "chat"}, "chat"}}) {
        TestHost host;
        EXPECT_EQ(host.Run(c.args), -1) << "the script runs out in the dialogue or the chat";
        EXPECT_EQ(PathTaken(host), c.path) << c.args.back();
    }
}

TEST(Entry, AnArgumentCountOfZeroStartsTheChat) {
    TestHost host;
    char name[] = "frundak";
    char parameter[] = "page";
    char* argv[] = {name, parameter, nullptr};
    host.RunUntilScriptEnds([&] { PluginMain(0, argv); });
    EXPECT_EQ(PathTaken(host), "chat");
}

TEST(Entry, AnArgumentCountOfOneStillReadsTheParameter) {
    // Whether the count includes item 0 is the host's convention; item 1 is read whenever it is not 0.
    TestHost host;
    char name[] = "frundak";
    char parameter[] = "page";
    char* argv[] = {name, parameter, nullptr};
    host.RunUntilScriptEnds([&] { PluginMain(1, argv); });
    EXPECT_EQ(PathTaken(host), "page");
}

TEST(Entry, WithoutAnArgumentListTheChatStartsUnderThePluginsOwnName) {
    TestHost host;
    host.RunUntilScriptEnds([&] { PluginMain(2, nullptr); });
    EXPECT_EQ(PathTaken(host), "chat");
    const auto reads = host.CallsNamed("HostGetIniVar");
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front().args[0], "frundak");
}

TEST(Entry, ReadsEverySettingUnderTheNameItWasGiven) {
    TestHost host;
    host.Run({"otherdoor", "page"});
    const auto reads = host.CallsNamed("HostGetIniVar");
    ASSERT_EQ(reads.size(), 28u);
    for (const auto& read : reads) EXPECT_EQ(read.args[0], "otherdoor") << read.args[1];
}

TEST(Entry, WithoutAnyIniValueThePageDialogueStillRuns) {
    TestHost host;
    host.Caller("hello sysop\r");
    host.music = {'C'};
    host.Run({"frundak", "page"});
    EXPECT_EQ(host.CallsNamed("HostPlayMusic").size(), 0u) << "pagelen 0 plays no tune";
    EXPECT_STREQ(host.pageReason, "hello sysop");
    EXPECT_EQ(host.timesPaged, 1);
    EXPECT_EQ(host.CallsNamed("HostMenuFunction").at(0).args, (std::vector<std::string>{"20", "OFF /Q"}))
        << "and, with no steps, the chat starts at once";
}

TEST(Entry, ReturnsZeroWhenTheChatEnds) {
    TestHost host;
    host.ini["delay"] = "1";
    host.Local("\x1b");
    EXPECT_EQ(host.Run({"frundak"}), 0);
    EXPECT_EQ(host.CallsNamed("HostChatEnd").size(), 1u);
}

TEST(HostUserRecord, IsReadAtItsByteOffsets) {
    TestHost host;
    auto* record = static_cast<unsigned char*>(host.Tables().variables[HostVarUser]);
    std::memset(record, 0xFF, HOST_USER_RECORD_SIZE);
    std::strcpy(reinterpret_cast<char*>(record) + 0x28, "Offset Name");
    // flags: every bit but the ANSI one, little-endian
    record[0x260] = 0xFD;
    EXPECT_STREQ(HostUserName(), "Offset Name");
    EXPECT_EQ(HostUserFlags(), 0xFFFFFFFDu);
    record[0x260] = 0x02;
    record[0x261] = record[0x262] = record[0x263] = 0;
    EXPECT_EQ(HostUserFlags(), 2u);
}

}  // namespace
}  // namespace frundak
