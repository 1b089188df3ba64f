// Small text rules every layer shares, for code page 437 bytes: blanks trimmed, letter case of ASCII
// letters (whatever the locale), and what may be shown. DEL (0x7F) is a control character like those below
// 0x20: a terminal acts on it instead of showing a glyph, so it is never printable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

std::string_view Trimmed(std::string_view text);  // without the spaces at either end
// Without spaces and tabs at either end and a CR at the end: a line of a file another program wrote.
std::string_view TrimBlanks(std::string_view text);
std::string Upper(std::string_view text);  // ASCII letters in upper case, other bytes as they are
std::string Lower(std::string_view text);

// Without regard to the letter case of ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

bool IsPrintable(uint8_t byte);  // 0x20..0xFF but 0x7F
// The text as it may be shown on a screen: control bytes become '?', so it cannot steer a terminal.
std::string Printable(std::string_view text);

}  // namespace frundak::console
