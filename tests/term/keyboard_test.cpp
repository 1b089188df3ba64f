// The local-keyboard intercept and the key left behind.
#include "term/keyboard.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

TEST(KeyIntercept, TakesExactlyItsTenKeys) {
    for (uint16_t taken : {0x1200, 0x2400, 0x2E00, 0x3200, 0x3B00, 0x4800, 0x4B00, 0x4D00, 0x4F00, 0x5000}) {
        EXPECT_EQ(KeyIntercept(taken), 1) << std::hex << taken;
    }
    // Home, PgUp, Alt-H, Alt-L, ordinary keys, and taken scan codes with a character in the low byte.
    for (uint16_t left : {0x4700, 0x4900, 0x2300, 0x2600, 0x0041, 0x000D, 0x0000, 0x3B01, 0x48E0, 0x2E63}) {
        EXPECT_EQ(KeyIntercept(left), 0) << std::hex << left;
    }
}

TEST(KeyLeftBehind, IsOneCarriageReturnInPlaceOfTheTypeAhead) {
    TestHost host;
    host.Local("abc");
    host.Caller("x");
    host.LocalKey(0x4800);
    FlushKeyboard();
    StuffKey(13);
    EXPECT_EQ(host.PendingLocalKeys(), (std::vector<uint16_t>{13}));
    ASSERT_EQ(host.PendingKeys().size(), 2u);
    EXPECT_EQ(host.PendingKeys()[1].side, testing::Side::Caller);
    EXPECT_TRUE(host.localOutput.empty());
}

}  // namespace
}  // namespace frundak
