// Code page 437, the character set of the plug-in's output, and its translation to and from Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

// The glyph of each of the 256 bytes as a PC screen shows it (0x00 a blank, 0x01 ☺ ... 0x7F ⌂,
// 0x80 Ç ... 0xFF a no-break space).
extern const char32_t kCp437ToUnicode[256];

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// The byte whose glyph is the code point, or -1 when code page 437 has none. ASCII maps to itself.
int UnicodeToCp437(char32_t codePoint);

// Decodes UTF-8 one byte at a time; malformed input is dropped, never fatal.
class Utf8Decoder {
public:
    // Returns true when a code point is complete; it is then in *codePoint.
    bool Feed(uint8_t byte, char32_t* codePoint);

private:
    char32_t pending = 0;
    int remaining = 0;
};

}  // namespace frundak::console
