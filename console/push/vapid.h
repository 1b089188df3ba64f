// The board's VAPID identity (RFC 8292): one P-256 key pair in the data folder, made at the first start
// and never replaced (a new one would orphan every subscription the browsers hold), and the
// Authorization header that signs each push for the push service's origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "push/p256.h"

namespace frundak::console::push {

inline constexpr char kVapidKeyFile[] = "vapid_key.pem";

struct VapidKeyLoad {
    std::optional<P256Key> key;
    bool made = false;  // made just now: the log says so
    std::string error;  // why there is none, naming the file
};

// The key in `dataFolder`, made (mode 0600) when there is none yet; a file that is there but cannot be
// read, is open to others or holds no P-256 key is an error and stays as it is.
VapidKeyLoad LoadOrMakeVapidKey(const std::string& dataFolder);

// The push service's origin, for the token's `aud`: scheme, host and a port that is not the scheme's own.
// nullopt for an endpoint that is no https URL (or http to this machine, for a stand-in).
std::optional<std::string> PushOrigin(std::string_view endpoint);

// "vapid t=<JWT>, k=<public key>" (RFC 8292, 3): an ES256 token for `audience` that expires at
// `expires` (seconds since the epoch; at most a day ahead, push services refuse more), naming the
// contact `subject` (a mailto: or https: URL from board.ini).
std::string VapidAuthorization(const P256Key& key, std::string_view audience, std::string_view subject,
                               int64_t expires);

}  // namespace frundak::console::push
