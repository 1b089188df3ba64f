// Callers the sysop has locked out (Alt-L), kept in SQLite: refused at connect until lifted.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace frundak::console {

class LockoutStore {
public:
    // Opens the store in the file, creating it; throws std::runtime_error naming the file on failure.
    explicit LockoutStore(const std::string& path);
    ~LockoutStore();
    LockoutStore(const LockoutStore&) = delete;
    LockoutStore& operator=(const LockoutStore&) = delete;

    // A caller is locked out when the name (without regard to letter case) or the address is.
    bool IsLockedOut(std::string_view name, std::string_view address) const;
    void LockOut(std::string_view name, std::string_view address);
    bool Unlock(std::string_view name);  // true when a lock-out was lifted

private:
    sqlite3* db = nullptr;
};

}  // namespace frundak::console
