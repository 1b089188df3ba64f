#include "push/vapid.h"

#include <curl/curl.h>

#include <memory>

#include "codec/json_text.h"
#include "push/base64url.h"
#include "store/private_file.h"

namespace frundak::console::push {
namespace {

constexpr std::size_t kMostKeyFile = 16 * 1024;

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string Part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

bool Loopback(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

}  // namespace

VapidKeyLoad LoadOrMakeVapidKey(const std::string& dataFolder) {
    VapidKeyLoad load;
    const std::string path = dataFolder + "/" + kVapidKeyFile;
    const PrivateRead file = ReadPrivateFile(path, Privacy::Secret, kMostKeyFile);
    if (file.status == PrivateRead::Status::Missing) {
        P256Key made = P256Key::Generate();
        load.error = CreatePrivateFile(path, made.Pem(), 0600);
        if (!load.error.empty()) return load;
        load.key = std::move(made);
        load.made = true;
        return load;
    }
    if (file.status == PrivateRead::Status::Refused) {
        load.error = file.error;
        return load;
    }
    load.key = P256Key::FromPem(file.text);
    if (!load.key) load.error = path + " holds no P-256 private key (it is kept as it is)";
    return load;
}

std::optional<std::string> PushOrigin(std::string_view endpoint) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(endpoint).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme = Part(url.get(), CURLUPART_SCHEME);
    std::string host = Part(url.get(), CURLUPART_HOST);
    if (host.empty() || !Part(url.get(), CURLUPART_USER).empty()) return std::nullopt;
    if (scheme != "https" && !(scheme == "http" && Loopback(host))) return std::nullopt;
    const std::string port = Part(url.get(), CURLUPART_PORT);  // only when the URL names one
    std::string origin = scheme + "://" + host;
    if (!port.empty() && !(scheme == "https" && port == "443") && !(scheme == "http" && port == "80"))
        origin += ":" + port;
    return origin;
}

std::string VapidAuthorization(const P256Key& key, std::string_view audience, std::string_view subject,
                               int64_t expires) {
    const std::string header = Base64Url(R"({"typ":"JWT","alg":"ES256"})");
    const std::string claims =
        Base64Url("{\"aud\":" + JsonString(audience) + ",\"exp\":" + std::to_string(expires) +
                  ",\"sub\":" + JsonString(subject) + "}");
    const std::string signedPart = header + "." + claims;
    return "vapid t=" + signedPart + "." + Base64Url(key.SignEs256(signedPart)) +
           ", k=" + Base64Url(key.PublicPoint());
}

}  // namespace frundak::console::push
