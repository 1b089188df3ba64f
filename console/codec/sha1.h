// SHA-1 (FIPS 180-4), for the one place that needs it: the WebSocket handshake's accept key (RFC 6455,
// 4.2.2), which no secret rests on. Its own code, so that the codecs, and every node with them, link no
// crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace frundak::console {

std::array<uint8_t, 20> Sha1(std::string_view bytes);

}  // namespace frundak::console
