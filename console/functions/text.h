// Small text rules shared by the node and its functions, for code page 437 bytes: blanks trimmed, letter
// case of ASCII letters, and what may be shown. DEL (0x7F) is a control character like those below 0x20:
// a terminal acts on it instead of showing a glyph, so it is never printable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

std::string_view Trimmed(std::string_view text);  // without the blanks at either end
std::string Upper(std::string_view text);         // ASCII letters in upper case, other bytes as they are
std::string Lower(std::string_view text);

bool IsPrintable(uint8_t byte);  // 0x20..0xFF but 0x7F
// The text as it may be shown on a screen: control bytes become '?', so it cannot steer a terminal.
std::string Printable(std::string_view text);

}  // namespace frundak::console
