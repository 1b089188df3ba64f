/*
 * Keeps push subscriptions in one SQLite table, where the endpoint tells browsers apart. Opening
 * goes in a fixed order: the file is made private, SQLite opens it with the schema, its integrity
 * is checked, and a table without the always column gets it. A new subscription passes
 * CheckSubscription before it is written, and both listings turn rows into structs through the
 * same reader. Each operation makes its own statement on the one connection that the store object
 * holds.
 */
#include "push/subscriptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "push/message_encryption.h"
#include "push/p256.h"
#include "push/push_module.h"
#include "push/vapid.h"
#include "store/sqlite_statement.h"

namespace frundak::console::push {
namespace {

constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS subscriptions ("
    " id INTEGER PRIMARY KEY,"
    " sysop TEXT NOT NULL,"
    " endpoint TEXT NOT NULL UNIQUE,"
    " p256dh BLOB NOT NULL,"
    " auth BLOB NOT NULL,"
    " device TEXT NOT NULL,"
    " messages INTEGER NOT NULL,"
    " created INTEGER NOT NULL,"
    " always INTEGER NOT NULL DEFAULT 0)";
// A store made before the "always" choice: its subscriptions page within the chat hours, as they did.
constexpr char kColumns[] = "SELECT name FROM pragma_table_info('subscriptions')";
// SQLite adds a NOT NULL column to an existing table only with a non-null default; the rows
// already there then read as 0.
constexpr char kAddAlways[] = "ALTER TABLE subscriptions ADD COLUMN always INTEGER NOT NULL DEFAULT 0";

// A known endpoint updates its row and keeps its id: if ann holds an endpoint as id 7 and bob
// subscribes with it, the row stays 7, now bob's, and 7 is returned. ON CONFLICT needs the UNIQUE
// on endpoint in the schema.
constexpr char kAdd[] =
    "INSERT INTO subscriptions (sysop, endpoint, p256dh, auth, device, messages, created, always)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
    " ON CONFLICT (endpoint) DO UPDATE SET sysop = excluded.sysop, p256dh = excluded.p256dh,"
    " auth = excluded.auth, device = excluded.device, messages = excluded.messages,"
    " created = excluded.created, always = excluded.always"
    " RETURNING id";
constexpr char kRemove[] = "DELETE FROM subscriptions WHERE id = ?1 AND sysop = ?2 RETURNING id";
constexpr char kDrop[] = "DELETE FROM subscriptions WHERE id = ?1";
// Rows reads these columns by number, so their order here, in kOf and there must change together.
constexpr char kAll[] =
    "SELECT id, sysop, endpoint, p256dh, auth, device, messages, created, always FROM subscriptions"
    " ORDER BY id";
constexpr char kOf[] =
    "SELECT id, sysop, endpoint, p256dh, auth, device, messages, created, always FROM subscriptions"
    " WHERE sysop = ?1 ORDER BY id";

bool HasAlways(sqlite3* db) {
    SqliteStatement columns(db, kColumns);
    while (columns.Step()) {
        if (columns.Text(0) == "always") return true;
    }
    return false;
}

// Under a write lock, so that two processes opening an older store at once add the column once.
void AddMissingColumns(sqlite3* db) {
    // This first look spares a store that has the column the write lock.
    if (HasAlways(db)) return;
    ExecSqlite(db, "BEGIN IMMEDIATE");
    try {
        // Asked again under the lock: another process may have added the column since the first
        // look, and a second ALTER would fail on the duplicate name.
        if (!HasAlways(db)) ExecSqlite(db, kAddAlways);
        ExecSqlite(db, "COMMIT");
    } catch (...) {
        // Called directly, with its result ignored, so that a failed rollback cannot hide the
        // error being rethrown.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Made 0600 before SQLite opens it, so no moment finds the keys readable by the group.
sqlite3* OpenStore(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // The mode given to open counts only for a new file; this narrows one that was there already.
    const bool narrowed = regular && fchmod(fd, 0600) == 0;
    close(fd);
    if (!regular) throw std::runtime_error(path + ": not a regular file");
    if (!narrowed) throw std::runtime_error(path + ": cannot make it 0600: " + std::strerror(errno));
    sqlite3* db = OpenSqlite(path, kSchema);
    try {
        CheckSqliteIntegrity(db);
        AddMissingColumns(db);
    } catch (...) {
        // The store's destructor does not run when its constructor throws, so the connection is
        // closed here.
        sqlite3_close(db);
        throw;
    }
    return db;
}

std::vector<Subscription> Rows(SqliteStatement& query) {
    std::vector<Subscription> rows;
    while (query.Step()) {
        rows.push_back(Subscription{query.Number(0), query.Text(1), query.Text(2), query.Text(3),
                                    query.Text(4), query.Text(5), query.Number(6) != 0, query.Number(7),
                                    query.Number(8) != 0});
    }
    return rows;
}

}  // namespace

std::string CheckSubscription(const Subscription& subscription) {
    if (subscription.endpoint.size() > kMostEndpoint) return "the endpoint is too long";
    // No origin can mean a bad URL or a push module at fault; PushModuleFault tells which, so the
    // endpoint is not blamed for the latter.
    if (!PushOrigin(subscription.endpoint)) {
        const std::string fault = PushModuleFault();
        return fault.empty() ? "the endpoint is no https URL" : "push is not installed: " + fault;
    }
    if (!IsP256PublicPoint(subscription.p256dh)) return "the browser's key is no P-256 point";
    if (subscription.auth.size() != kAuthSecretSize) return "the auth secret is not 16 bytes";
    if (subscription.device.size() > kMostDeviceName) return "the device's name is too long";
    if (subscription.sysop.empty()) return "no sysop";
    return {};
}

SubscriptionStore::SubscriptionStore(const std::string& dataFolder)
    : db(OpenStore(dataFolder + "/" + kSubscriptionFile)) {}

SubscriptionStore::~SubscriptionStore() { sqlite3_close(db); }

int64_t SubscriptionStore::Add(const Subscription& subscription) {
    const std::string refused = CheckSubscription(subscription);
    if (!refused.empty()) throw std::invalid_argument(refused);
    SqliteStatement add(db, kAdd);
    add.Bind(1, subscription.sysop);
    add.Bind(2, subscription.endpoint);
    add.Bind(3, subscription.p256dh);
    add.Bind(4, subscription.auth);
    add.Bind(5, subscription.device);
    add.Bind(6, static_cast<int64_t>(subscription.messages ? 1 : 0));
    // A created of 0 means not given and becomes the current time.
    add.Bind(7, subscription.created != 0 ? subscription.created : static_cast<int64_t>(std::time(nullptr)));
    add.Bind(8, static_cast<int64_t>(subscription.always ? 1 : 0));
    // RETURNING yields a row for an insert and for an update alike, so no row means nothing was
    // stored.
    if (!add.Step()) throw std::runtime_error("push.db: the subscription was not stored");
    return add.Number(0);
}

bool SubscriptionStore::Remove(std::string_view sysop, int64_t id) {
    SqliteStatement remove(db, kRemove);
    remove.Bind(1, id);
    remove.Bind(2, sysop);
    const bool removed = remove.Step();
    while (remove.Step()) {
    }
    return removed;
}

void SubscriptionStore::Drop(int64_t id) {
    SqliteStatement drop(db, kDrop);
    drop.Bind(1, id);
    drop.Step();
}

std::vector<Subscription> SubscriptionStore::All() const {
    SqliteStatement all(db, kAll);
    return Rows(all);
}

std::vector<Subscription> SubscriptionStore::Of(std::string_view sysop) const {
    SqliteStatement of(db, kOf);
    of.Bind(1, sysop);
    return Rows(of);
}

}  // namespace frundak::console::push
