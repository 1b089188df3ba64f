/*
 * Loads or makes the board's push key and builds the signed header that shows it to a push
 * service. A new key is handed out only once its file is written; otherwise browsers could
 * subscribe with a key that the next start would not find.
 */
#include "push/vapid.h"

#include <memory>

#include "codec/json_text.h"
#include "push/base64url.h"
#include "store/private_file.h"

namespace frundak::console::push {
namespace {

constexpr std::size_t kMostKeyFile = 16 * 1024;

}  // namespace

VapidKeyLoad LoadOrMakeVapidKey(const std::string& dataFolder) {
    VapidKeyLoad load;
    const std::string path = dataFolder + "/" + kVapidKeyFile;
    const PrivateRead file = ReadPrivateFile(path, Privacy::Secret, kMostKeyFile);
    if (file.status == PrivateRead::Status::Missing) {
        P256Key made = P256Key::Generate();
        load.error = CreatePrivateFile(path, made.Pem(), 0600);
        // The made key is dropped here, so the caller gets the reason and no key.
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

std::string VapidAuthorization(const P256Key& key, std::string_view audience, std::string_view subject,
                               int64_t expires) {
    const std::string header = Base64Url(R"({"typ":"JWT","alg":"ES256"})");
    const std::string claims =
        Base64Url("{\"aud\":" + JsonString(audience) + ",\"exp\":" + std::to_string(expires) +
                  ",\"sub\":" + JsonString(subject) + "}");
    // The signature covers these exact bytes, the two encoded parts with the dot between, and the
    // token repeats them unchanged.
    const std::string signedPart = header + "." + claims;
    return "vapid t=" + signedPart + "." + Base64Url(key.SignEs256(signedPart)) +
           ", k=" + Base64Url(key.PublicPoint());
}

}  // namespace frundak::console::push
