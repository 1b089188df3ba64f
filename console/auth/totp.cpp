/*
 * Makes and checks one-time codes, and writes their secret as base32 and as a URI. TotpCode and
 * MatchTotpCode turn a time into a step with TotpStep and use it as the counter of HotpCode, which
 * does the HMAC and cuts the result to digits. Secrets are passed as raw bytes, not base32.
 * MatchTotpCode stores nothing: it returns the step it matched, and the caller has to pass that
 * back as lastUsedStep for the code to be refused a second time.
 */
#include "auth/totp.h"

#include <sodium.h>

#include <array>

#include "auth/password_hash.h"
#include "codec/sha1.h"

namespace frundak::console::auth {
namespace {

constexpr char kBase32Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int Base32Value(char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a';
    if (ch >= '2' && ch <= '7') return ch - '2' + 26;
    return -1;
}

std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Unsigned, so that a byte above 0x7F still shifts to an index of 0 to 15; ':' is 0x3A and
        // becomes "%3A".
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string Base32Encode(std::string_view bytes) {
    std::string text;
    uint32_t buffer = 0;
    int bits = 0;
    for (const char ch : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(ch);
        bits += 8;
        while (bits >= 5) {
            text += kBase32Letters[(buffer >> (bits - 5)) & 0x1F];
            bits -= 5;
        }
    }
    // The last bits are filled up with zeros: the byte 0x66 gives 01100 (M), and the 110 left over
    // becomes 11000 (Y), so the text is "MY".
    if (bits > 0) text += kBase32Letters[(buffer << (5 - bits)) & 0x1F];
    return text;
}

// "MY" leaves the bits 00 over and gives one byte; "MZ" leaves 01 and is refused, as is a lone
// "M", which leaves five bits. An empty text is an empty string, not nullopt.
std::optional<std::string> Base32Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (const char ch : text) {
        const int value = Base32Value(ch);
        if (value < 0) return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            bytes += static_cast<char>((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // What is left over must be the zero bits that pad the last byte, and less than a byte of them.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::string NewTotpSecret() {
    StartSodium();
    std::string secret(kTotpSecretBytes, '\0');
    randombytes_buf(secret.data(), secret.size());
    return secret;
}

std::string HotpCode(std::string_view secret, uint64_t counter, int digits) {
    std::array<unsigned char, 8> message{};
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }
    const std::array<uint8_t, 20> mac =
        HmacSha1(secret, std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    // RFC 4226 5.3: dynamic truncation.
    const unsigned offset = mac[mac.size() - 1] & 0x0F;
    // The offset is at most 15, so the four bytes end at index 18 of 20. Dropping the top bit
    // keeps the value within 31 bits.
    const uint32_t value = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                           (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                           (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    // `digits` must be 1 to 9, as 10 to the tenth does not fit in 32 bits. With six digits, a
    // value of 7000042 leaves 42 and becomes "000042".
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    std::string code = std::to_string(value % modulus);
    return std::string(static_cast<std::size_t>(digits) - code.size(), '0') + code;
}

// Seconds 30 to 59 are step 1, and -30 to -1 are step -1. Plain division would round -1 to 0 and
// make step 0 nearly twice as long.
int64_t TotpStep(int64_t unixSeconds) {
    // Floor division: a time before 1970 (a clock gone wrong) still falls in one step.
    return unixSeconds >= 0 ? unixSeconds / kTotpStepSeconds : -((-unixSeconds - 1) / kTotpStepSeconds) - 1;
}

std::string TotpCode(std::string_view secret, int64_t unixSeconds) {
    return HotpCode(secret, static_cast<uint64_t>(TotpStep(unixSeconds)));
}

std::optional<int64_t> MatchTotpCode(std::string_view secret, std::string_view typed, int64_t unixSeconds,
                                     int64_t lastUsedStep) {
    std::string code;
    for (const char ch : typed) {
        if (ch == ' ') continue;
        if (ch < '0' || ch > '9' || code.size() == kTotpDigits) return std::nullopt;
        code += ch;
    }
    if (code.size() != kTotpDigits || secret.empty()) return std::nullopt;
    const int64_t now = TotpStep(unixSeconds);
    std::optional<int64_t> match;
    // All three are worked out and compared in constant time, so the time taken tells nothing.
    for (int64_t step = now - 1; step <= now + 1; ++step) {
        const std::string expected = HotpCode(secret, static_cast<uint64_t>(step));
        // Both texts are six digits long by now, so the comparison stays inside each.
        const bool same = sodium_memcmp(expected.data(), code.data(), code.size()) == 0;
        // With the present step and lastUsedStep both 100, only 101 can still match. Should the
        // code fit two steps, the earlier one is returned.
        if (same && step > lastUsedStep && !match) match = step;
    }
    return match;
}

std::string TotpUri(std::string_view issuer, std::string_view account, std::string_view secret) {
    const std::string issued = PercentEncoded(issuer);
    return "otpauth://totp/" + issued + ":" + PercentEncoded(account) + "?secret=" + Base32Encode(secret) +
           "&issuer=" + issued;
}

}  // namespace frundak::console::auth
