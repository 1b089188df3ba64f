// The push service's origin through libcurl's URL parser: in the push module (frundak-push.so) with the
// sender, so that only the process that checks a subscription or sends a push maps libcurl.
#include <memory>

#include "push/curl_url.h"
#include "push/push_module.h"
#include "push/vapid.h"

namespace frundak::console::push {
namespace {

bool Loopback(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

}  // namespace

std::optional<std::string> PushOrigin(std::string_view endpoint) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(endpoint).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    std::string host = UrlPart(url.get(), CURLUPART_HOST);
    if (host.empty() || !UrlPart(url.get(), CURLUPART_USER).empty()) return std::nullopt;
    if (scheme != "https" && !(scheme == "http" && Loopback(host))) return std::nullopt;
    const std::string port = UrlPart(url.get(), CURLUPART_PORT);  // only when the URL names one
    std::string origin = scheme + "://" + host;
    if (!port.empty() && !(scheme == "https" && port == "443") && !(scheme == "http" && port == "80"))
        origin += ":" + port;
    return origin;
}

// Linked in (the module itself, or a test): nothing is missing.
std::string PushModuleFault() { return ""; }

}  // namespace frundak::console::push
