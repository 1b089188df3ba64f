/*
 * Keeps names and addresses in one table, each entry with its recent failure times and the end of
 * its lock-out. Nothing here refuses a login: the caller asks LockedUntil and reports the outcome
 * through Failed or Succeeded. There is no mutex, so calls from several threads must be serialized
 * outside.
 */
#include "auth/login_lockouts.h"

#include <algorithm>

#include "codec/text.h"

namespace frundak::console::auth {
namespace {

// The prefixes keep a name spelled like an address apart from that address. Both are two
// characters long, which LockedUntil's test for empty keys and Count's substr(2) rely on.
std::string NameKey(std::string_view name) { return "n:" + Lower(name); }
std::string AddressKey(std::string_view address) { return "a:" + std::string(address); }

}  // namespace

LoginLockouts::LoginLockouts(LockoutPolicy policyIn) : policy(policyIn) {}

std::optional<Clock::time_point> LoginLockouts::LockedUntil(std::string_view name, std::string_view address,
                                                            Clock::time_point now) const {
    std::optional<Clock::time_point> until;
    for (const std::string& key : {NameKey(name), AddressKey(address)}) {
        if (key.size() == 2) continue;  // an empty name or address counts for nothing
        const auto it = entries.find(key);
        if (it == entries.end() || it->second.lockedUntil <= now) continue;
        if (!until || *until < it->second.lockedUntil) until = it->second.lockedUntil;
    }
    return until;
}

// With the default policy, failures at minutes 0, 1, 2, 3 and 4 lock the key at the fifth, until
// minute 19.
std::optional<LockedOut> LoginLockouts::Count(LockedOut::Kind kind, const std::string& key,
                                              Clock::time_point now) {
    Entry& entry = entries[key];
    std::erase_if(entry.failures, [&](Clock::time_point when) { return when + policy.window <= now; });
    entry.failures.push_back(now);
    // A failure during a lock-out is recorded but neither extends it nor reports it again.
    if (static_cast<int>(entry.failures.size()) < policy.failures || entry.lockedUntil > now)
        return std::nullopt;
    entry.failures.clear();
    entry.lockedUntil = now + policy.lockout;
    return LockedOut{kind, key.substr(2), entry.lockedUntil};
}

std::vector<LockedOut> LoginLockouts::Failed(std::string_view name, std::string_view address,
                                             Clock::time_point now) {
    Sweep(now);
    std::vector<LockedOut> locked;
    if (!name.empty()) {
        if (auto began = Count(LockedOut::Kind::Name, NameKey(name), now)) locked.push_back(*began);
    }
    if (!address.empty()) {
        if (auto began = Count(LockedOut::Kind::Address, AddressKey(address), now)) locked.push_back(*began);
    }
    return locked;
}

void LoginLockouts::Succeeded(std::string_view name, std::string_view address) {
    // A lock-out stays: a login taken inside one cannot have been checked.
    for (const std::string& key : {NameKey(name), AddressKey(address)}) {
        // find, not [], so that a success adds no entry.
        const auto it = entries.find(key);
        if (it != entries.end()) it->second.failures.clear();
    }
}

// Runs at most once a minute, from Failed. Entries left over meanwhile do no harm, since
// LockedUntil and Count compare the times themselves.
void LoginLockouts::Sweep(Clock::time_point now) {
    if (now < lastSweep + std::chrono::minutes(1)) return;
    lastSweep = now;
    std::erase_if(entries, [&](const auto& item) {
        const Entry& entry = item.second;
        // The last failure is the newest; once it is out of the window, the older ones are too.
        const bool counting = !entry.failures.empty() && entry.failures.back() + policy.window > now;
        return !counting && entry.lockedUntil <= now;
    });
}

}  // namespace frundak::console::auth
