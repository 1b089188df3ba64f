/*
 * Starts the push service as a child, takes the port and subscription keys from its first line,
 * and turns later lines into requests.
 */
#include "push_service.h"

#include <stdexcept>

#include "push/base64url.h"

namespace frundak::console::push::testing {

PushServiceStandIn::PushServiceStandIn() : child({FRUNDAK_PUSH_PYTHON, FRUNDAK_PUSH_SERVICE}) {
    // This line must be consumed here, or NextRequest would return it as a request.
    const std::optional<std::string> first = child.ReadLine(std::chrono::seconds(30));
    if (!first) throw std::runtime_error("the push service stand-in did not start");
    const Fields fields = e2e::LineFields(*first);
    // A missing or undecodable field throws, so no half-filled object reaches a test.
    port = std::stoi(fields.at("port"));
    p256dh = FromBase64Url(fields.at("p256dh")).value();
    auth = FromBase64Url(fields.at("auth")).value();
}

std::string PushServiceStandIn::Endpoint(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/push/" + name;
}

std::optional<Fields> PushServiceStandIn::NextRequest(std::chrono::milliseconds wait) {
    const std::optional<std::string> line = child.ReadLine(wait);
    if (!line) return std::nullopt;
    return e2e::LineFields(*line);
}

}  // namespace frundak::console::push::testing
