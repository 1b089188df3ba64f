// Lock-outs: by name without letter case, by address, lifted by `frundak-host unlock`.
#include "store/lockouts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/admin_commands.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;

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

// A store of many lock-outs, so that the file has several pages, damaged in one way each.
TEST(LockoutStoreDamage, AStoreThatCannotBeReadWholeThrowsInsteadOfLettingAnyoneIn) {
    namespace fs = std::filesystem;
    auto overwrite = [](const std::string& path, std::size_t at, std::size_t count, char byte) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file << std::string(count, byte);
    };
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> damages = {
        {"cut to nothing", [](const std::string& path) { fs::resize_file(path, 0); }},
        {"cut in half", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }},
        {"random bytes",
         [](const std::string& path) {
             std::ofstream file(path, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 8192; ++i) file.put(static_cast<char>((i * 7919 + 13) & 0xFF));
         }},
        {"a page overwritten", [&](const std::string& path) { overwrite(path, 4096, 4096, 'Z'); }},
        {"its header overwritten", [&](const std::string& path) { overwrite(path, 0, 100, '\0'); }},
        {"a folder in its place",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         }},
    };
    for (const auto& [what, damage] : damages) {
        TempFolder folder;
        const std::string path = LockoutStorePath(folder.String());
        LockoutStore(path).LockOut("Eve", "198.51.100.4");
        sqlite3_close(
            OpenSqlite(path,
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                       " INSERT INTO lockouts SELECT 'Caller number ' || i, '198.51.100.1', 0 FROM n"));
        damage(path);
        EXPECT_THROW(LockoutStore(path, kNodeBusyTimeoutMs).IsLockedOut("Eve", "203.0.113.1"),
                     std::runtime_error)
            << what;
    }
}

TEST(LockoutStoreDamage, AStoreHeldByAnotherProgramThrowsAfterTheShortWait) {
    TempFolder folder;
    const std::string path = LockoutStorePath(folder.String());
    LockoutStore(path).LockOut("Eve", "198.51.100.4");
    sqlite3* other = OpenSqlite(path, "BEGIN EXCLUSIVE");  // holds every lock until it ends
    EXPECT_THROW(LockoutStore(path, kNodeBusyTimeoutMs).IsLockedOut("Eve", ""), std::runtime_error);
    ExecSqlite(other, "COMMIT");
    sqlite3_close(other);
    EXPECT_TRUE(LockoutStore(path, kNodeBusyTimeoutMs).IsLockedOut("Eve", ""));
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
    EXPECT_EQ(Unlock(folder.String(), {"--list"}).out,
              "No callers are locked out in " + folder.String() + ".\n");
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
