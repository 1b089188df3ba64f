// SHA-1 (FIPS 180-4), for the WebSocket handshake's accept key (RFC 6455, 4.2.2), which no secret rests
// on, and HMAC over it (RFC 2104) for the one-time codes (RFC 4226, RFC 6238), whose authenticator apps
// take nothing else. Its own code, so that the codecs and the host link no crypto library for these.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace frundak::console {

std::array<uint8_t, 20> Sha1(std::string_view bytes);
std::array<uint8_t, 20> HmacSha1(std::string_view key, std::string_view message);

}  // namespace frundak::console
