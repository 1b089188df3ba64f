// Failed logins counted by name and by address: five within 15 minutes lock that name, or that address,
// out for 15 minutes, whichever of them the failures came under. A name counts whether a sysop has it or
// not, so a lock-out tells nothing about which names exist. A login taken forgets the failures of its
// name and address. Without I/O and with the clock passed in; entries whose failures and lock-out are
// over are swept away, so the table holds at most what the login pool can check in 15 minutes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace frundak::console::auth {

using Clock = std::chrono::system_clock;

struct LockoutPolicy {
    int failures = 5;                                         // within the window lock out
    std::chrono::seconds window = std::chrono::minutes(15);   // how long a failure counts
    std::chrono::seconds lockout = std::chrono::minutes(15);  // how long a lock-out lasts
};

struct LockedOut {
    enum class Kind { Name, Address };
    Kind kind = Kind::Name;
    std::string key;  // the name (in lower case) or the address
    Clock::time_point until;
};

class LoginLockouts {
public:
    explicit LoginLockouts(LockoutPolicy policy = {});

    // Until when the name or the address is locked out (the later of the two); nullopt when neither is.
    std::optional<Clock::time_point> LockedUntil(std::string_view name, std::string_view address,
                                                 Clock::time_point now) const;
    // Counts one failure for each; returns the lock-outs this failure began (to log and tell the consoles).
    std::vector<LockedOut> Failed(std::string_view name, std::string_view address, Clock::time_point now);
    void Succeeded(std::string_view name, std::string_view address);

    std::size_t Size() const { return entries.size(); }

private:
    struct Entry {
        std::vector<Clock::time_point> failures;  // within the window, oldest first
        Clock::time_point lockedUntil{};
    };
    std::optional<LockedOut> Count(LockedOut::Kind kind, const std::string& key, Clock::time_point now);
    void Sweep(Clock::time_point now);

    LockoutPolicy policy;
    std::unordered_map<std::string, Entry> entries;  // "n:" name or "a:" address
    Clock::time_point lastSweep{};
};

}  // namespace frundak::console::auth
