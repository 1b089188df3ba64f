// Small text rules every layer shares, for code page 437 bytes: blanks trimmed, letter case of ASCII
// letters (whatever the locale), and what may be shown. DEL (0x7F) is a control character like those below
// 0x20: a terminal acts on it instead of showing a glyph, so it is never printable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

// What C's isspace takes in the C locale: the blanks a protocol's or a file's words may be set off with.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Without the blanks (spaces, unless told which bytes) at either end.
std::string_view Trimmed(std::string_view text, std::string_view blanks = " ");
// Without spaces and tabs at either end and a CR at the end: a line of a file another program wrote.
std::string_view TrimBlanks(std::string_view text);
std::string Upper(std::string_view text);  // ASCII letters in upper case, other bytes as they are
std::string Lower(std::string_view text);

// Without regard to the letter case of ASCII letters.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

bool IsBlank(char ch);           // a space or a tab
bool IsPrintable(uint8_t byte);  // 0x20..0xFF but 0x7F
// The text as it may be shown on a screen: control bytes become '?', so it cannot steer a terminal.
std::string Printable(std::string_view text);
// For a text whose character set nobody knows (what a client sent, for the log): printable ASCII as it
// is, every other byte '?'; its first `longest` bytes at most.
bool IsPrintableAscii(uint8_t byte);  // 0x20..0x7E
std::string PrintableAscii(std::string_view text, std::size_t longest = std::string_view::npos);

}  // namespace frundak::console
