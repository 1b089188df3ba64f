// The URL-safe base64 alphabet without padding (RFC 4648, 5), as Web Push carries keys and tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace frundak::console::push {

std::string Base64Url(std::string_view bytes);
// The bytes of a base64url text; padding '=' at the end is taken, anything else outside the alphabet
// (or a length no encoding has) is refused.
std::optional<std::string> FromBase64Url(std::string_view text);

}  // namespace frundak::console::push
