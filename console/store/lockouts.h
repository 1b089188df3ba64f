// Callers the sysop has locked out (Alt-L), kept in SQLite: refused at connect until lifted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace frundak::console {

struct Lockout {
    std::string name;     // as the caller gave it (code page 437)
    std::string address;  // the caller's address at the time, maybe empty
    int64_t since = 0;    // seconds since 1970 (UTC)
};

// The store's file in the data folder.
std::string LockoutStorePath(const std::string& dataFolder);

class LockoutStore {
public:
    // Opens the store in the file, creating it; throws std::runtime_error naming the file on failure.
    explicit LockoutStore(const std::string& path);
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
