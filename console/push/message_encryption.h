// A push message's body, encrypted for one subscription (RFC 8291) in the aes128gcm content coding (RFC
// 8188): only the browser that holds the subscription's private key reads it; the push service in
// between sees ciphertext. Each message gets a key pair and a salt of its own.
#pragma once

#include <string>
#include <string_view>

#include "push/p256.h"

namespace frundak::console::push {

inline constexpr std::size_t kAuthSecretSize = 16;
inline constexpr std::size_t kSaltSize = 16;
// One record holds the whole message; push services take bodies of 4096 bytes.
inline constexpr std::size_t kRecordSize = 4096;
inline constexpr std::size_t kMostPlaintext =
    kRecordSize - 16 /* tag */ - 1 /* delimiter */ - 86 /* header */;

// `receiverPoint` is the subscription's p256dh (65 bytes) and `authSecret` its auth (16 bytes); both
// decoded. Throws std::runtime_error for a bad key or a plaintext past kMostPlaintext.
std::string EncryptMessage(std::string_view plaintext, std::string_view receiverPoint,
                           std::string_view authSecret);
// The same with the sender's key and salt given: the RFC's example, and nothing else.
std::string EncryptMessageWith(std::string_view plaintext, std::string_view receiverPoint,
                               std::string_view authSecret, const P256Key& senderKey, std::string_view salt);

}  // namespace frundak::console::push
