// Lock-outs: by name without letter case, by address, lifted by `frundak-host unlock`.
#include "store/lockouts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/admin_commands.h"
#include "functions/fake_node.h"

namespace frundak::console {
namespace {

using testing::TempFolder;

TEST(LockoutStoreCheck, MatchesTheNameInAnyLetterCaseOrTheAddress) {
    TempFolder folder;
    LockoutStore store(LockoutStorePath(folder.String()));
    store.LockOut("Eve Mallory", "198.51.100.4");
    EXPECT_TRUE(store.IsLockedOut("Eve Mallory", "203.0.113.1"));
    EXPECT_TRUE(store.IsLockedOut("EVE mallory", "203.0.113.1"));
    EXPECT_TRUE(store.IsLockedOut("Someone Else", "198.51.100.4"));
    EXPECT_FALSE(store.IsLockedOut("Eve", "203.0.113.1"));
    EXPECT_FALSE(store.IsLockedOut("Eve Mallory%", "198.51.100.40"));
}

TEST(LockoutStoreCheck, AnEmptyNameOrAddressMatchesNothing) {
    TempFolder folder;
    LockoutStore store(LockoutStorePath(folder.String()));
    store.LockOut("Eve", "");
    EXPECT_FALSE(store.IsLockedOut("Ann", ""));
    EXPECT_FALSE(store.IsLockedOut("", ""));
}

TEST(LockoutStoreCheck, LastsAcrossReopeningAndALockOutAgainTakesTheNewAddress) {
    TempFolder folder;
    std::string path = LockoutStorePath(folder.String());
    LockoutStore(path).LockOut("Eve", "198.51.100.4");
    LockoutStore store(path);
    store.LockOut("EVE", "198.51.100.9");
    ASSERT_EQ(store.List().size(), 1u);
    EXPECT_TRUE(store.IsLockedOut("x", "198.51.100.9"));
    EXPECT_FALSE(store.IsLockedOut("x", "198.51.100.4"));
}

TEST(LockoutStoreUnlock, LiftsTheNameAndItsAddressOnce) {
    TempFolder folder;
    LockoutStore store(LockoutStorePath(folder.String()));
    store.LockOut("Eve", "198.51.100.4");
    store.LockOut("Bob", "198.51.100.5");
    EXPECT_TRUE(store.Unlock("eve"));
    EXPECT_FALSE(store.Unlock("eve"));
    EXPECT_FALSE(store.IsLockedOut("Eve", "198.51.100.4"));
    EXPECT_TRUE(store.IsLockedOut("Bob", ""));
}

struct Command {
    int code;
    std::string out;
    std::string err;
};

Command Unlock(const std::string& folder, std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    int code = RunUnlockCommand(folder, args, out, err);
    return {code, out.str(), err.str()};
}

TEST(UnlockCommand, LiftsANameGivenInWordsAndSaysWhenThereIsNone) {
    TempFolder folder;
    {
        LockoutStore store(LockoutStorePath(folder.String()));
        store.LockOut("Eve Mallory", "198.51.100.4");
        store.LockOut("J\x94rg", "198.51.100.6");  // ö in code page 437
    }
    Command listed = Unlock(folder.String(), {"--list"});
    EXPECT_NE(listed.out.find("Eve Mallory"), std::string::npos);
    EXPECT_NE(listed.out.find("Jörg"), std::string::npos);

    Command lifted = Unlock(folder.String(), {"eve", "mallory"});
    EXPECT_EQ(lifted.code, 0);
    EXPECT_EQ(lifted.out, "Lifted the lock-out of eve mallory.\n");
    EXPECT_EQ(Unlock(folder.String(), {"Jörg"}).code, 0);
    EXPECT_FALSE(LockoutStore(LockoutStorePath(folder.String())).IsLockedOut("J\x94rg", ""));

    Command again = Unlock(folder.String(), {"Eve Mallory"});
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "frundak-host unlock: Eve Mallory is not locked out\n");
    EXPECT_EQ(Unlock(folder.String(), {"--list"}).out, "No callers are locked out.\n");
}

TEST(UnlockCommand, WithoutANameShowsTheUsageAndNeverMakesTheStore) {
    TempFolder folder;
    Command none = Unlock(folder.String(), {});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("Usage: frundak-host unlock NAME"), std::string::npos);
    EXPECT_EQ(Unlock(folder.String(), {"Eve"}).code, 1);
    EXPECT_EQ(Unlock(folder.String(), {"--help"}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(LockoutStorePath(folder.String())));
}

}  // namespace
}  // namespace frundak::console
