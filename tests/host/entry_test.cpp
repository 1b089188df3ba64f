// The entry: the intercept installed first, the ANSI refusal, and the plug-in's user record.
#include <gtest/gtest.h>

#include <cstring>

#include "host/entry.h"
#include "host/host.h"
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
