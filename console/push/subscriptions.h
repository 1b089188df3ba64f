// The browsers that asked for a push when a caller pages: each sysop's devices, in `push.db` in the
// data folder. A subscription's keys let anyone who holds them push to the sysop's phone, so the file
// is 0600 even where the board's group reads the rest of the folder.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console::push {

inline constexpr char kSubscriptionFile[] = "push.db";
inline constexpr std::size_t kMostEndpoint = 2048;
inline constexpr std::size_t kMostDeviceName = 64;

struct Subscription {
    int64_t id = 0;
    std::string sysop;
    std::string endpoint;   // the push service's URL for this browser: its path is a secret too
    std::string p256dh;     // decoded: the browser's public key, 65 bytes
    std::string auth;       // decoded: 16 bytes
    std::string device;     // what the sysop's page says of the browser ("Android, Chrome")
    bool messages = false;  // also a push when a caller leaves a message
    int64_t created = 0;    // seconds since the epoch
    bool always = false;    // pages outside the chat hours too (never while a console says away)
};

// Why a subscription the page sent is refused (empty: it is sound): a bad endpoint, a key that is no
// P-256 point, an auth secret of another length.
std::string CheckSubscription(const Subscription& subscription);

class SubscriptionStore {
public:
    // Opens (making it 0600) the store in `dataFolder`; throws std::runtime_error naming the file.
    explicit SubscriptionStore(const std::string& dataFolder);
    ~SubscriptionStore();
    SubscriptionStore(const SubscriptionStore&) = delete;
    SubscriptionStore& operator=(const SubscriptionStore&) = delete;

    // Adds it, or takes over the one with the same endpoint (a browser that subscribed again, maybe for
    // another sysop); its id. Throws std::invalid_argument with CheckSubscription's reason.
    int64_t Add(const Subscription& subscription);
    // Removes the sysop's subscription of that id; false when the sysop has none such.
    bool Remove(std::string_view sysop, int64_t id);
    void Drop(int64_t id);  // the push service said it is gone (404, 410)
    std::vector<Subscription> All() const;
    std::vector<Subscription> Of(std::string_view sysop) const;

private:
    sqlite3* db;
};

}  // namespace frundak::console::push
