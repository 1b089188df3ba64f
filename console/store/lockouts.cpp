#include "store/lockouts.h"

#include <sys/stat.h>

#include <ctime>
#include <stdexcept>

namespace frundak::console {

std::string LockoutStorePath(const std::string& dataFolder) { return dataFolder + "/lockouts.db"; }

namespace {

// NOCASE folds the letters A..Z only, as a DOS BBS compares names; other code page 437 letters must
// match exactly.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS lockouts ("
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " address TEXT NOT NULL,"
    " since INTEGER NOT NULL)";

constexpr char kHasTable[] = "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'lockouts'";

constexpr char kCheck[] =
    "SELECT 1 FROM lockouts WHERE (?1 <> '' AND name = ?1) OR (?2 <> '' AND address = ?2) LIMIT 1";
constexpr char kLock[] =
    "INSERT INTO lockouts (name, address, since) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (name) DO UPDATE SET address = excluded.address, since = excluded.since";
constexpr char kUnlock[] = "DELETE FROM lockouts WHERE name = ?1";
constexpr char kList[] = "SELECT name, address, since FROM lockouts ORDER BY name";

// A store that was there before must still hold its table: a file cut to nothing opens as an empty
// database, and making the table afresh would let every locked-out caller back in.
sqlite3* OpenLockouts(const std::string& path, int busyTimeoutMs) {
    struct stat info {};
    const bool existed = lstat(path.c_str(), &info) == 0;
    if (existed && !S_ISREG(info.st_mode)) throw std::runtime_error(path + ": not a regular file");
    sqlite3* db = OpenSqlite(path, existed ? "" : kSchema, busyTimeoutMs);
    try {
        CheckSqliteIntegrity(db);
        if (existed && !SqliteStatement(db, kHasTable).Step())
            throw std::runtime_error(path + ": the lock-out table is missing");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    return db;
}

}  // namespace

LockoutStore::LockoutStore(const std::string& path, int busyTimeoutMs)
    : db(OpenLockouts(path, busyTimeoutMs)) {}

LockoutStore::~LockoutStore() { sqlite3_close(db); }

bool LockoutStore::IsLockedOut(std::string_view name, std::string_view address) const {
    SqliteStatement check(db, kCheck);
    check.Bind(1, name);
    check.Bind(2, address);
    return check.Step();
}

void LockoutStore::LockOut(std::string_view name, std::string_view address) {
    SqliteStatement lock(db, kLock);
    lock.Bind(1, name);
    lock.Bind(2, address);
    lock.Bind(3, static_cast<int64_t>(std::time(nullptr)));
    lock.Step();
}

bool LockoutStore::Unlock(std::string_view name) {
    SqliteStatement unlock(db, kUnlock);
    unlock.Bind(1, name);
    unlock.Step();
    return sqlite3_changes(db) > 0;
}

std::vector<Lockout> LockoutStore::List() const {
    SqliteStatement list(db, kList);
    std::vector<Lockout> lockouts;
    while (list.Step()) lockouts.push_back({list.Text(0), list.Text(1), list.Number(2)});
    return lockouts;
}

}  // namespace frundak::console
