/*
 * Checks the two addresses a sysop supplies, the contact and the board's public address, with
 * libcurl's URL parser. Both functions refuse blanks and control characters before parsing, and
 * both explain a refusal in words: CheckPushContact as its result, PublicOrigin through `why`.
 */
#include "push/push_addresses.h"

#include <algorithm>
#include <memory>

#include "codec/text.h"
#include "push/curl_url.h"

namespace frundak::console::push {
namespace {

// An address holds no blank and no control character.
bool NoBlankOrControl(std::string_view text) {
    // The cast keeps a byte above 0x7F from being passed on as a negative number.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c != ' ' && IsPrintable(static_cast<uint8_t>(c)); });
}

// Null when the handle cannot be made or the text does not parse. With flags 0 libcurl adds no
// scheme of its own, so "bbs.example.org" alone fails.
std::unique_ptr<CURLU, UrlFree> ParseUrl(std::string_view text) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return {};
    return url;
}

}  // namespace

// The prefixes are compared case-sensitively: "MAILTO:" is refused.
std::string CheckPushContact(std::string_view contact) {
    constexpr std::string_view kMailto = "mailto:";
    if (!NoBlankOrControl(contact)) return "a contact holds no blank or control character";
    if (contact.starts_with(kMailto)) {
        const std::string_view address = contact.substr(kMailto.size());
        const std::size_t at = address.find('@');
        // Something must stand on both sides of the first '@': "a@b" passes, "@b" and "a@" do not.
        if (at == std::string_view::npos || at == 0 || at + 1 == address.size())
            return "mailto: names no address such as sysop@bbs.example.org";
        return {};
    }
    if (!contact.starts_with("https://")) return "expected mailto:ADDRESS or an https: URL";
    const auto url = ParseUrl(contact);
    if (!url || UrlPart(url.get(), CURLUPART_HOST).empty()) return "an https: URL with a host";
    return {};
}

std::optional<std::string> PublicOrigin(std::string_view text, std::string* why) {
    const auto url = NoBlankOrControl(text) ? ParseUrl(text) : nullptr;
    const std::string scheme = url ? UrlPart(url.get(), CURLUPART_SCHEME) : std::string();
    if (!url || (scheme != "http" && scheme != "https") || !text.starts_with(scheme + "://")) {
        *why = "expected an http: or https: address such as https://bbs.example.org";
        return std::nullopt;
    }
    const std::string host = UrlPart(url.get(), CURLUPART_HOST);
    const std::string path = UrlPart(url.get(), CURLUPART_PATH);
    // libcurl reports "/" for an address without a path, so that one path has to be accepted.
    if (host.empty() || !UrlPart(url.get(), CURLUPART_USER).empty() || (!path.empty() && path != "/") ||
        !UrlPart(url.get(), CURLUPART_QUERY).empty() || !UrlPart(url.get(), CURLUPART_FRAGMENT).empty()) {
        *why = "expected the board's address alone, scheme, host and port (the sysop's page is its /sysop)";
        return std::nullopt;
    }
    const std::string port = UrlPart(url.get(), CURLUPART_PORT);  // only when the address names one
    std::string origin = scheme + "://" + host;
    if (!port.empty() && !(scheme == "https" && port == "443") && !(scheme == "http" && port == "80"))
        origin += ":" + port;
    return origin;
}

}  // namespace frundak::console::push
