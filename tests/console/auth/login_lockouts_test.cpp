// Five failures within 15 minutes lock a name or an address out for 15 minutes; the clock is the test's.
#include "auth/login_lockouts.h"

#include <gtest/gtest.h>

#include <string>

namespace frundak::console::auth {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Feeds failed logins to the lock-out table with times passed as arguments, so a quarter of an
// hour goes by without waiting. Failed counts against the name and the address together and
// returns the lock-outs which that failure set off; LockedUntil asks about such a pair at a given
// moment, and Succeeded clears the counts. Each test has its own table, and its calls move forward
// in time from this start.
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(24 * 365 * 50);

TEST(LoginLockouts, LockANameAfterFiveFailuresFromAnyAddressesForFifteenMinutes) {
    LoginLockouts lockouts;
    // Each failure has another address, so only the name gets near five.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lockouts.Failed("Ann", "192.0.2." + std::to_string(i), kStart + seconds(i)).empty());
    EXPECT_FALSE(lockouts.LockedUntil("ann", "198.51.100.1", kStart + seconds(4)));
    const std::vector<LockedOut> locked = lockouts.Failed("ANN", "192.0.2.9", kStart + seconds(4));
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_EQ(locked[0].kind, LockedOut::Kind::Name);
    EXPECT_EQ(locked[0].key, "ann");
    EXPECT_EQ(locked[0].until, kStart + seconds(4) + minutes(15));
    // Locked for every address, until the 15 minutes are over, and told once only.
    EXPECT_EQ(lockouts.LockedUntil("aNn", "198.51.100.1", kStart + minutes(14)), locked[0].until);
    EXPECT_TRUE(lockouts.Failed("ann", "198.51.100.1", kStart + minutes(5)).empty());
    // The end is exclusive, and the failure at five minutes has not moved it.
    EXPECT_FALSE(lockouts.LockedUntil("ann", "198.51.100.1", locked[0].until));
    EXPECT_FALSE(lockouts.LockedUntil("bob", "192.0.2.1", kStart + minutes(1)));
}

TEST(LoginLockouts, LockAnAddressAfterFiveFailuresUnderAnyNames) {
    LoginLockouts lockouts;
    std::vector<LockedOut> locked;
    // Each pass overwrites the result, leaving what the fifth failure returned.
    for (int i = 0; i < 5; ++i) locked = lockouts.Failed("name" + std::to_string(i), "2001:db8::7", kStart);
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_EQ(locked[0].kind, LockedOut::Kind::Address);
    EXPECT_EQ(locked[0].key, "2001:db8::7");
    EXPECT_TRUE(lockouts.LockedUntil("ann", "2001:db8::7", kStart + minutes(14)));
    EXPECT_FALSE(lockouts.LockedUntil("ann", "2001:db8::8", kStart + minutes(14)));
}

TEST(LoginLockouts, ForgetFailuresOlderThanTheWindowAndAfterALoginTaken) {
    LoginLockouts lockouts;
    for (int i = 0; i < 4; ++i) lockouts.Failed("ann", "192.0.2.1", kStart);
    // The fifth comes when the first four no longer count.
    EXPECT_TRUE(lockouts.Failed("ann", "192.0.2.1", kStart + minutes(15)).empty());
    // With the failure at minute 15 these make four, so without the success below the next one
    // would lock.
    for (int i = 0; i < 3; ++i) lockouts.Failed("ann", "192.0.2.1", kStart + minutes(16));
    lockouts.Succeeded("Ann", "192.0.2.1");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lockouts.Failed("ann", "192.0.2.1", kStart + minutes(17)).empty());
    EXPECT_EQ(lockouts.Failed("ann", "192.0.2.1", kStart + minutes(17)).size(), 2u);  // name and address
}

TEST(LoginLockouts, SweepWhatIsOverSoTheTableStaysSmall) {
    LoginLockouts lockouts;
    for (int i = 0; i < 1000; ++i) lockouts.Failed("n" + std::to_string(i), "a" + std::to_string(i), kStart);
    EXPECT_EQ(lockouts.Size(), 2000u);
    // Sweeps the 2000 old entries; the empty address adds none, which leaves "late" alone.
    lockouts.Failed("late", "", kStart + minutes(16));
    EXPECT_EQ(lockouts.Size(), 1u);
}

}  // namespace
}  // namespace frundak::console::auth
