// What every fuzz target shares: a broken property ends the run as a finding, and a split of the input
// into pieces that the input itself chooses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace frundak::fuzz {

inline void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline std::string_view AsText(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Pieces of text, cut where a small generator seeded by `seed` says; every byte in exactly one piece.
inline std::vector<std::string_view> Pieces(std::string_view text, uint32_t seed) {
    std::vector<std::string_view> pieces;
    uint32_t state = seed | 1;
    while (!text.empty()) {
        state = state * 1664525u + 1013904223u;
        const std::size_t length = 1 + (state >> 24) % 8;
        pieces.push_back(text.substr(0, length));
        text.remove_prefix(std::min(length, text.size()));
    }
    return pieces;
}

// The first byte of the input steers the target (mode bits, the split seed); the rest is the bytes.
struct Steered {
    uint8_t steer = 0;
    std::string_view bytes;
};

inline Steered Steer(const uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    return {data[0], AsText(data + 1, size - 1)};
}

}  // namespace frundak::fuzz
