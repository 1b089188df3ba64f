// The push service stand-in (push_service.py) as a child of the test: its port, the subscription keys it
// made, and the lines it prints for each request it took.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "stand_in.h"

namespace frundak::console::push::testing {

using Fields = std::map<std::string, std::string>;

class PushServiceStandIn {
public:
    PushServiceStandIn();

    std::string Endpoint(const std::string& name) const;
    const std::string& P256dh() const { return p256dh; }  // decoded
    const std::string& Auth() const { return auth; }
    // The next request it took, or nullopt when none comes within `wait`.
    std::optional<Fields> NextRequest(std::chrono::milliseconds wait);

private:
    e2e::StandIn child;
    int port = 0;
    std::string p256dh;
    std::string auth;
};

}  // namespace frundak::console::push::testing
