/*
 * Hashes a byte string with SHA-1 and builds HMAC from that hash. Whole 64-byte pieces are read
 * straight from the caller's memory, and the rest is padded in a local buffer. Every block is
 * folded into the same five-word state, so blocks must go in from first to last. The HMAC hashes
 * twice, or three times for a long key, and nothing is kept between calls.
 */
#include "codec/sha1.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace frundak::console {
namespace {

// `by` must be 1 to 31, as 0 or 32 would shift a 32-bit value by its full width, which is
// undefined.
constexpr uint32_t Rotate(uint32_t value, int by) { return (value << by) | (value >> (32 - by)); }

void Block(std::array<uint32_t, 5>& state, const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | static_cast<uint32_t>(block[4 * i + 3]);
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f = 0;
        uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the shuffle below, which overwrites e first and a last so that each
        // variable takes its neighbour's old value. The sums rely on unsigned wrap-around.
        const uint32_t next = Rotate(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotate(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

std::array<uint8_t, 20> Sha1(std::string_view bytes) {
    std::array<uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 64; left -= 64, data += 64) Block(state, data);
    // The last piece, the bit 1, zeros, and the length in bits (big-endian) in one or two blocks.
    uint8_t tail[128] = {};
    for (std::size_t i = 0; i < left; ++i) tail[i] = data[i];
    tail[left] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes: with 55 left they end exactly at 64, with
    // 56 a second block is needed.
    const std::size_t blocks = left < 56 ? 1 : 2;
    const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
    // Fills backwards from the last byte: for a 3-byte message bits is 24, so tail[63] is 24 and
    // the seven bytes before it are 0.
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (std::size_t i = 0; i < blocks; ++i) Block(state, tail + 64 * i);
    std::array<uint8_t, 20> digest{};
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::array<uint8_t, 20> HmacSha1(std::string_view key, std::string_view message) {
    constexpr std::size_t kBlock = 64;
    std::string padded(kBlock, '\0');
    // A key of exactly 64 bytes is used as it is; a shorter one keeps the zeros behind it.
    if (key.size() > kBlock) {
        const std::array<uint8_t, 20> digest = Sha1(key);
        std::copy(digest.begin(), digest.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::string inner(kBlock, '\0');
    std::string outer(kBlock + 20, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(padded[i] ^ 0x36);
        outer[i] = static_cast<char>(padded[i] ^ 0x5c);
    }
    inner.append(message);
    const std::array<uint8_t, 20> innerDigest = Sha1(inner);
    std::copy(innerDigest.begin(), innerDigest.end(), outer.begin() + kBlock);
    return Sha1(outer);
}

}  // namespace frundak::console
