// JSON as the board writes it for browsers (the sysop's page, a push's message): string literals of UTF-8
// text with quotes, backslashes and control characters escaped, so that no text from a caller can end a
// string or add a member.
#pragma once

#include <string>
#include <string_view>

namespace frundak::console {

std::string JsonString(std::string_view utf8);

}  // namespace frundak::console
