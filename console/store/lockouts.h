// Callers the sysop has locked out (Alt-L), kept in SQLite: refused at connect until lifted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite_statement.h"

namespace frundak::console {

struct Lockout {
    std::string name;     // as the caller gave it (code page 437)
    std::string address;  // the caller's address at the time, maybe empty
    int64_t since = 0;    // seconds since 1970 (UTC)
};

// The store's file in the data folder.
std::string LockoutStorePath(const std::string& dataFolder);

// The store fails closed: a file that cannot be read whole (damaged, cut short, not a database, held by
// another program past the busy timeout, a folder in its place) throws instead of answering "not locked
// out", and the node then lets nobody in until it reads again.
class LockoutStore {
public:
    // Opens the store in the file, creating it when there is none; throws std::runtime_error naming the
    // file when it cannot be opened, is damaged, or exists without the lock-out table.
    explicit LockoutStore(const std::string& path, int busyTimeoutMs = kAdminBusyTimeoutMs);
    ~LockoutStore();
    LockoutStore(const LockoutStore&) = delete;
    LockoutStore& operator=(const LockoutStore&) = delete;

    // A caller is locked out when the name (without regard to letter case) or the address is. An empty
    // name or address matches nothing.
    bool IsLockedOut(std::string_view name, std::string_view address) const;
    // Locking out a name again keeps one entry and takes the newer address.
    void LockOut(std::string_view name, std::string_view address);
    bool Unlock(std::string_view name);  // true when a lock-out was lifted
    std::vector<Lockout> List() const;   // by name

private:
    sqlite3* db = nullptr;
};

}  // namespace frundak::console
