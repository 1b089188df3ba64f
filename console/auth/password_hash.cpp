/*
 * Makes and checks argon2id hash texts through libsodium, and holds the rules for passwords and
 * for clearing secrets from memory. Hashing and checking each start the library first, so callers
 * need no set-up call. IsPasswordHash guards both VerifyPassword and the sysops file's parser.
 */
#include "auth/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace frundak::console::auth {

void StartSodium() {
    // sodium_init is safe to call again and from several threads: 1 when it had been started already.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::string HashPassword(std::string_view password, PasswordCost cost) {
    StartSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), cost.passes, cost.memoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("the password cannot be hashed: out of memory");
    return hash;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
    StartSodium();
    // Text of another shape counts as a mismatch and costs no hashing.
    if (!IsPasswordHash(hash)) return false;
    const std::string text(hash);  // NUL-terminated for libsodium
    return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(std::string_view text) {
    constexpr std::string_view kPrefix = "$argon2id$v=19$m=";
    // STRBYTES includes the closing NUL, so text of that length or more is refused.
    if (text.size() >= crypto_pwhash_STRBYTES || text.substr(0, kPrefix.size()) != kPrefix) return false;
    // Digits, ',', '=', '$' and the letters of unpadded base64: nothing that could end a field or a line.
    for (const char ch : text) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        // ':' is refused too, which lets the sysops file use it between fields.
        if (!letter && ch != '$' && ch != ',' && ch != '=' && ch != '+' && ch != '/') return false;
    }
    return true;
}

std::string PasswordFault(std::string_view password) {
    if (password.size() < kMinPasswordLength)
        return "the password is too short: " + std::to_string(kMinPasswordLength) + " characters at least";
    if (password.size() > kMaxPasswordBytes)
        return "the password is too long: " + std::to_string(kMaxPasswordBytes) + " bytes at most";
    // The length 3 is given because the literal would otherwise end at its NUL.
    if (password.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "the password holds a line end or a NUL byte";
    return {};
}

void Wipe(std::string& text) {
    // sodium_memzero is not optimised away as a plain memset may be; clear alone would leave the
    // bytes in the buffer.
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace frundak::console::auth
