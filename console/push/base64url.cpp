/*
 * Converts between bytes and unpadded URL-safe base64. Both directions push their input into a
 * small bit buffer and take out groups from its upper end, 6 bits for a character or 8 for a byte;
 * the decoder looks characters up in a table built at compile time from the encoder's alphabet.
 */
#include "push/base64url.h"

#include <array>
#include <cstdint>

namespace frundak::console::push {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> Values() {
    std::array<int8_t, 256> values{};
    for (int8_t& value : values) value = -1;
    // The loop stops before the literal's terminating zero, so '\0' keeps -1 and is refused like
    // other foreign characters.
    for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}

constexpr std::array<int8_t, 256> kValues = Values();

}  // namespace

std::string Base64Url(std::string_view bytes) {
    std::string text;
    // Rounded up to the exact length: 1 byte gives 2 characters, 2 give 3, 3 give 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    uint32_t bits = 0;
    int held = 0;
    for (char byte : bytes) {
        // Old bits may shift out at the top; only the lowest `held` bits count, at most 12 here.
        bits = (bits << 8) | static_cast<uint8_t>(byte);
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += kAlphabet[(bits >> held) & 0x3F];
        }
    }
    // The last bits are filled up with zeros on the right: "M" (0x4D) gives 19, 'T', and leaves
    // 01, which becomes 16, 'Q'.
    if (held > 0) text += kAlphabet[(bits << (6 - held)) & 0x3F];
    return text;
}

std::optional<std::string> FromBase64Url(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One character over a group of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int8_t value = kValues[static_cast<uint8_t>(c)];
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace frundak::console::push
