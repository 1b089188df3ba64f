/*
 * Checks the subscription store against a real SQLite file in a temporary folder: who owns an
 * entry, what replaces it, what survives reopening, and what is turned away. Entries start from
 * one valid sample that a test then alters. The endpoint identifies a browser, while the sysop's
 * name guards removal.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "push/p256.h"
#include "push/subscriptions.h"
#include "temp_folder.h"

namespace frundak::console::push {
namespace {

// Makes a new key on every call, so two samples with the same endpoint still differ in p256dh. The
// secret is 16 bytes because the check accepts no other length.
Subscription Sound(const std::string& sysop, const std::string& endpoint) {
    return Subscription{0,       sysop, endpoint, P256Key::Generate().PublicPoint(), std::string(16, 'k'),
                        "Phone", false, 0};
}

TEST(PushSubscriptions, AreKeptPerSysopInA0600FileAndABrowserSubscribingAgainTakesItsPlace) {
    e2e::TempFolder folder;
    SubscriptionStore store(folder.String());
    struct stat status {};
    ASSERT_EQ(stat((folder.Path() / kSubscriptionFile).c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const int64_t ann = store.Add(Sound("ann", "https://push.example/a"));
    const int64_t bob = store.Add(Sound("bob", "https://push.example/b"));
    Subscription again = Sound("ann", "https://push.example/a");
    again.device = "Laptop";
    // The same endpoint keeps its id and takes the new device name, so the store holds two
    // entries, not three.
    EXPECT_EQ(store.Add(again), ann);
    ASSERT_EQ(store.Of("ann").size(), 1u);
    EXPECT_EQ(store.Of("ann")[0].device, "Laptop");
    EXPECT_EQ(store.All().size(), 2u);

    EXPECT_FALSE(store.Remove("ann", bob));  // only one's own devices
    EXPECT_TRUE(store.Remove("bob", bob));
    // Drop goes by id alone, unlike Remove, which also wants the owner's name.
    store.Drop(ann);
    EXPECT_TRUE(store.All().empty());
}

TEST(PushSubscriptions, SurviveTheStoreBeingOpenedAgain) {
    e2e::TempFolder folder;
    const Subscription kept = Sound("ann", "https://push.example/a");
    // The temporary store is closed at the end of this statement, so the next line reads from the
    // file.
    SubscriptionStore(folder.String()).Add(kept);
    const std::vector<Subscription> read = SubscriptionStore(folder.String()).All();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].p256dh, kept.p256dh);
    EXPECT_EQ(read[0].auth, kept.auth);
    // The sample carries 0, so the store must have filled in the time itself.
    EXPECT_NE(read[0].created, 0);
}

TEST(PushSubscriptions, KeepTheChoiceOfPagesAtAnyHourAndAStoreMadeBeforeItPagesWithinTheHours) {
    e2e::TempFolder folder;
    {
        // push.db as it was before the choice: no "always" column.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder.Path() / kSubscriptionFile).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE subscriptions (id INTEGER PRIMARY KEY, sysop TEXT NOT NULL,"
                               " endpoint TEXT NOT NULL UNIQUE, p256dh BLOB NOT NULL, auth BLOB NOT NULL,"
                               " device TEXT NOT NULL, messages INTEGER NOT NULL, created INTEGER NOT NULL)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const Subscription before = Sound("ann", "https://push.example/a");
    {
        SubscriptionStore store(folder.String());
        store.Add(before);
    }
    Subscription always = Sound("bob", "https://push.example/b");
    always.always = true;
    // Opens the same file a second time, so bringing the old table up to date must also work when
    // it was done before.
    SubscriptionStore store(folder.String());
    store.Add(always);
    const std::vector<Subscription> read = store.All();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_FALSE(read[0].always);
    EXPECT_TRUE(read[1].always);
    // Subscribing again must overwrite a true choice with false, not merely keep or add to it.
    always.always = false;  // the page sends the choice again
    store.Add(always);
    EXPECT_FALSE(store.Of("bob").at(0).always);
}

TEST(PushSubscriptions, WhatAPageSendsIsCheckedBeforeItIsStored) {
    struct Case {
        const char* what;
        void (*spoil)(Subscription&);
        const char* reason;
    };
    // Each case spoils one field. Byte 40 lies in the y half of the 65-byte point (1 prefix, 32
    // for x, 32 for y); flipping its low bit leaves y's parity alone, so the result cannot be the
    // other valid y for that x. The long endpoint has 18 + 3000 = 3018 characters.
    const Case cases[] = {
        {"plain http", [](Subscription& s) { s.endpoint = "http://push.example/a"; }, "no https URL"},
        {"a long endpoint",
         [](Subscription& s) { s.endpoint = "https://p.example/" + std::string(3000, 'a'); }, "too long"},
        {"a key off the curve", [](Subscription& s) { s.p256dh[40] = static_cast<char>(s.p256dh[40] ^ 1); },
         "no P-256 point"},
        {"a short key", [](Subscription& s) { s.p256dh.resize(33); }, "no P-256 point"},
        {"a short secret", [](Subscription& s) { s.auth = "short"; }, "not 16 bytes"},
    };
    e2e::TempFolder folder;
    SubscriptionStore store(folder.String());
    for (const Case& c : cases) {
        // A new sample per case keeps one case's damage out of the next.
        Subscription subscription = Sound("ann", "https://push.example/a");
        c.spoil(subscription);
        EXPECT_NE(CheckSubscription(subscription).find(c.reason), std::string::npos) << c.what;
        // Add must run the check itself, so a caller that skips CheckSubscription still cannot
        // store a bad entry.
        EXPECT_THROW(store.Add(subscription), std::invalid_argument) << c.what;
    }
    EXPECT_TRUE(store.All().empty());
}

}  // namespace
}  // namespace frundak::console::push
