/*
 * Builds the body of an encrypted push message: a header with the salt, the record size and the
 * sender's public point, then a single AES-128-GCM record. EncryptMessage draws a fresh salt and
 * key pair and leaves the rest to EncryptMessageWith, which checks its input, derives key and
 * nonce through two rounds of HKDF and seals the padded text. Failures here and in P256Key come
 * out as std::runtime_error.
 */
#include "push/message_encryption.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace frundak::console::push {
namespace {

constexpr std::size_t kKeySize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr char kLastRecord = 0x02;  // the padding delimiter of the last (here the only) record

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("push encryption: ") + what);
}

std::string Hmac(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length) == nullptr)
        Fail("HMAC failed");
    return std::string(reinterpret_cast<char*>(out), length);
}

// HKDF (RFC 5869) with SHA-256; every length asked here fits in one block of the expansion.
std::string Hkdf(std::string_view salt, std::string_view input, std::string_view info, std::size_t length) {
    // The first HMAC extracts a key from the input, the second expands it. The 0x01 appended below
    // is the number of the first block, which has 32 bytes; the callers ask for 32, 16 and 12.
    const std::string pseudoRandom = Hmac(salt, input);
    std::string block(info);
    block += '\x01';
    return Hmac(pseudoRandom, block).substr(0, length);
}

// The zero byte is part of the derivation's input. It has to be added by hand, as a string_view
// made from a literal leaves the terminator out.
std::string Info(std::string_view label) {
    std::string info(label);
    info += '\0';
    return info;
}

std::string SealAes128Gcm(std::string_view key, std::string_view nonce, std::string_view plaintext) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag goes right
    // behind it. The tag can be fetched only after EVP_EncryptFinal_ex.
    std::string sealed(plaintext.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    int length = 0;
    int last = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &length,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + length, &last) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1)
        Fail("AES-GCM failed");
    return sealed;
}

}  // namespace

std::string EncryptMessage(std::string_view plaintext, std::string_view receiverPoint,
                           std::string_view authSecret) {
    std::string salt(kSaltSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
        Fail("no random bytes");
    // Key and nonce both follow from the salt and the key pair, so new ones for each message keep
    // a nonce from being used twice with the same key.
    return EncryptMessageWith(plaintext, receiverPoint, authSecret, P256Key::Generate(), salt);
}

std::string EncryptMessageWith(std::string_view plaintext, std::string_view receiverPoint,
                               std::string_view authSecret, const P256Key& senderKey, std::string_view salt) {
    if (plaintext.size() > kMostPlaintext) Fail("the message is too long");
    if (authSecret.size() != kAuthSecretSize || salt.size() != kSaltSize) Fail("a bad secret or salt");
    if (!IsP256PublicPoint(receiverPoint)) Fail("the subscription's key is no P-256 point");
    const std::string senderPoint = senderKey.PublicPoint();
    // RFC 8291, 3.3 and 3.4: the shared secret and the auth secret make the key material, from which
    // the salt of this message makes the content key and the nonce (RFC 8188, 2.2 and 2.3).
    std::string keyInfo = Info("WebPush: info");
    // The receiver's point comes before the sender's; the browser builds the same string, and
    // another order would give it another key.
    keyInfo.append(receiverPoint);
    keyInfo.append(senderPoint);
    // The auth secret takes the place of the salt in this round; the message's own salt enters in
    // the next two.
    const std::string material = Hkdf(authSecret, senderKey.SharedSecret(receiverPoint), keyInfo, 32);
    const std::string contentKey = Hkdf(salt, material, Info("Content-Encoding: aes128gcm"), kKeySize);
    // Used unchanged, since the record's sequence number that would be XORed into it is 0 for the
    // first record.
    const std::string nonce = Hkdf(salt, material, Info("Content-Encoding: nonce"), kNonceSize);

    std::string padded(plaintext);
    padded += kLastRecord;
    std::string body(salt);
    // Big-endian, as the coding wants it: 4096 is written as 00 00 10 00.
    for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((kRecordSize >> shift) & 0xFF);
    // The header comes to 16 + 4 + 1 + 65 = 86 bytes. With the longest plaintext, 3993 bytes, the
    // delimiter and the tag, the body is exactly 4096.
    body += static_cast<char>(senderPoint.size());
    body += senderPoint;
    body += SealAes128Gcm(contentKey, nonce, padded);
    return body;
}

}  // namespace frundak::console::push
