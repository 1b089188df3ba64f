// A P-256 key pair through OpenSSL, as Web Push needs one: the board's VAPID key (signing, RFC 8292) and
// the one-off key of each encrypted message (ECDH, RFC 8291). Public keys travel as the 65 bytes of the
// uncompressed point. Failures throw std::runtime_error; nothing here logs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace frundak::console::push {

inline constexpr std::size_t kP256PublicSize = 65;  // 0x04, x, y
inline constexpr std::size_t kP256SecretSize = 32;

class P256Key {
public:
    static P256Key Generate();
    // The PKCS #8 PEM text of a private key; nullopt when it is none or no P-256 key.
    static std::optional<P256Key> FromPem(std::string_view pem);
    // The private scalar and the public point, raw (the test vectors' form).
    static P256Key FromRaw(std::string_view secret, std::string_view publicPoint);

    ~P256Key();
    P256Key(P256Key&&) noexcept;
    P256Key& operator=(P256Key&&) noexcept;
    P256Key(const P256Key&) = delete;
    P256Key& operator=(const P256Key&) = delete;

    std::string Pem() const;          // PKCS #8, unencrypted: the file that holds it is the guard
    std::string PublicPoint() const;  // 65 bytes
    // ECDSA with SHA-256 over `message`, as JWS's ES256 wants it: r and s, 32 bytes each.
    std::string SignEs256(std::string_view message) const;
    // The ECDH shared secret (the x coordinate, 32 bytes) with a peer's public point; throws when the
    // point is not on the curve.
    std::string SharedSecret(std::string_view peerPoint) const;

private:
    explicit P256Key(evp_pkey_st* key);
    evp_pkey_st* key = nullptr;
};

// Whether 65 bytes are an uncompressed point on P-256 (a subscription's p256dh must be).
bool IsP256PublicPoint(std::string_view point);

}  // namespace frundak::console::push
