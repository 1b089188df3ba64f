// The ANSI primitives and the pacing delay.
#include "term/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/host.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

struct CursorCase {
    int16_t column, row;
    const char* bytes;
};

// The arguments are column then row, but the sequence carries row then column: (5, 3) becomes 3;5.
// Zero and negative values go out as they are, without clamping.
TEST(MoveCursor, SendsRowFirstThenColumnUnchecked) {
    for (const CursorCase& c : {CursorCase{5, 3, "\x1b[3;5H"}, CursorCase{80, 24, "\x1b[24;80H"},
                                CursorCase{1, 1, "\x1b[1;1H"}, CursorCase{0, -2, "\x1b[-2;0H"}}) {
        // A fresh host for each case keeps localOutput and calls down to what this one call
        // produced.
        TestHost host;
        MoveCursor(c.column, c.row);
        EXPECT_EQ(host.localOutput, c.bytes);
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].args[0], "%s") << "printed through %s";
    }
}

TEST(ClearScreen, SendsTheClearAsItsOwnFormatAndTheScreenHomes) {
    TestHost host;
    MoveCursor(20, 10);
    HostPrintf("text");
    ClearScreen();
    // Here the sequence is the format string itself, not an argument to "%s" as in MoveCursor.
    EXPECT_EQ(host.calls.back().args[0], "\x1b[2J");
    EXPECT_TRUE(host.local.IsBlank(10));
    EXPECT_EQ(host.local.Cursor(), (testing::Position{1, 1}));
}

TEST(SetColour, SendsTheTableEntryOrNothing) {
    // The index follows PC colour order, not ANSI order: 1 is blue (34) and 4 is red (31). Indexes
    // 8 to 15 repeat the eight colours with 1 in place of 0.
    const char* expected[16] = {"\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
                                "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
                                "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
    // The loop runs one past each end, so -1 and 16 check that an index outside the table sends
    // nothing.
    for (int16_t index = -1; index <= 16; ++index) {
        TestHost host;
        SetColour(index);
        EXPECT_EQ(host.localOutput, index >= 0 && index < 16 ? expected[index] : "") << index;
    }
}

TEST(SetColour, ShowsEachIndexAsThatPcColour) {
    TestHost host;
    for (int16_t index = 0; index < 16; ++index) {
        MoveCursor(index + 1, 2);
        SetColour(index);
        HostPrintf("x");
    }
    for (int index = 0; index < 16; ++index) EXPECT_EQ(host.local.Colour(index + 1, 2), index);
}

// The leading 0 resets all attributes, so index 7 drops the background set by 47, while the
// leading 1 of index 8 only adds bright and leaves it.
TEST(SetColour, BrightKeepsTheBackgroundAndNormalResetsIt) {
    TestHost host;
    HostPrintf("\x1b[47m");
    SetColour(8);
    HostPrintf("a");
    SetColour(7);
    HostPrintf("b");
    EXPECT_EQ(host.local.Background(1, 1), 7);
    EXPECT_EQ(host.local.Colour(1, 1), 8);
    EXPECT_EQ(host.local.Background(2, 1), 0);
    EXPECT_EQ(host.local.Colour(2, 1), 7);
}

struct WaitCase {
    int32_t count;
    std::vector<uint64_t> spins;
};

// The count is inclusive: 0 gives one step and 150000 gives 150001, while a negative count records
// no spin at all. The largest int32_t gives 2147483648 steps, which needs the wider type in spins.
TEST(BusyWait, CountsOutItsStepsWithoutAnyHostCall) {
    for (const WaitCase& c : {WaitCase{0, {1}}, WaitCase{-1, {}}, WaitCase{150000, {150001}},
                              WaitCase{2147483647, {2147483648ull}}, WaitCase{-2147483647 - 1, {}}}) {
        TestHost host;
        BusyWait(c.count);
        EXPECT_EQ(host.spins, c.spins) << c.count;
        EXPECT_TRUE(host.calls.empty());
    }
}

}  // namespace
}  // namespace frundak
