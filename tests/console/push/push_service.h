// The push service stand-in (push_service.py) as a child of the test: its port, the subscription keys it
// made, and the lines it prints for each request it took.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace frundak::console::push::testing {

using Fields = std::map<std::string, std::string>;

class PushServiceStandIn {
public:
    PushServiceStandIn();
    ~PushServiceStandIn();
    PushServiceStandIn(const PushServiceStandIn&) = delete;
    PushServiceStandIn& operator=(const PushServiceStandIn&) = delete;

    std::string Endpoint(const std::string& name) const;
    const std::string& P256dh() const { return p256dh; }  // decoded
    const std::string& Auth() const { return auth; }
    // The next request it took, or nullopt when none comes within `wait`.
    std::optional<Fields> NextRequest(std::chrono::milliseconds wait);

private:
    std::optional<std::string> ReadLine(std::chrono::milliseconds wait);

    pid_t pid = -1;
    int input = -1;   // its standard input: closed, it ends
    int output = -1;  // its standard output
    std::string buffered;
    int port = 0;
    std::string p256dh;
    std::string auth;
};

}  // namespace frundak::console::push::testing
