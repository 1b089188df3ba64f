// Code page 437, the character set of the plug-in's output, and its translation to and from Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

// The glyph of each of the 256 bytes as a PC screen shows it (0x00 a blank, 0x01 ☺ ... 0x7F ⌂,
// 0x80 Ç ... 0xFF a no-break space).
extern const char32_t kCp437ToUnicode[256];

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Code page 437 text as UTF-8 for a file or a log to be read anywhere: control bytes (below 0x20, and
// 0x7F) become '?', so the text can send no command to a terminal; bytes from 0x80 up become their
// glyphs, as a raw one could start a terminal's control sequence.
std::string Cp437TextAsUtf8(std::string_view text);

// Code page 437 text as a PC screen shows it, for a UTF-8 terminal: every byte its glyph, control bytes
// too (ESC is ←), byte 0 a blank, so the text can send no command to the terminal.
std::string Cp437GlyphsAsUtf8(std::string_view text);

// Code page 437 text as UTF-8 byte for byte, ASCII as it is: for a file name, never for a terminal or a
// log (a control byte stays one).
std::string Cp437ToUtf8(std::string_view text);

// The byte whose glyph is the code point, or -1 when code page 437 has none. ASCII maps to itself.
// The byte may be a control (← is 0x1B): text from outside takes AppendCp437 instead.
int UnicodeToCp437(char32_t codePoint);

// The one rule for text on its way into code page 437, wherever it comes from (a drop file, an SSH
// user name, a UTF-8 caller's keys, a WebSocket's text, the ini file, a text file shown): a character
// goes in as its own byte where code page 437 shows it as a glyph (0x20..0x7E, 0x80..0xFF); else as
// its usual look-alike (— -, “ ", … ..., é e, € EUR); else as '?'. So it never goes in as nothing,
// and never as a control byte: the glyphs code page 437 keeps at control places (← at 0x1B, • at
// 0x07, ♪ at 0x0D ...) would reach a terminal as the control itself, so they take the look-alike
// too (← <-, • ∙, ♪ ?). A control character (below U+0020, U+007F) stays the byte it is: a key for
// the key decoder, a refusal or nothing for a name, as the caller of this decides.
void AppendCp437(std::string& out, char32_t codePoint);

// UTF-8 text by that rule; each piece of bytes that is no UTF-8 becomes one '?'.
std::string Utf8ToCp437(std::string_view text);

// Text that is UTF-8 or already code page 437 (a drop file's line, an ini value, a text file): when it
// is valid UTF-8 throughout, by that rule (a byte-order mark at its start is no character); anything
// else is taken as code page 437 and kept as it is.
std::string TextToCp437(std::string_view text);

// Whether the text is valid UTF-8 throughout (by the rules of Utf8Decoder).
bool IsValidUtf8(std::string_view text);

// What stands for a sequence that is no UTF-8; it has no code page 437 byte, and where a caller's keys
// are decoded it becomes '?'.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code points one byte completes: none, one, or the replacement for a sequence it broke off and then
// its own.
struct CodePoints {
    char32_t values[2] = {};
    int count = 0;

    void Add(char32_t codePoint) { values[count++] = codePoint; }
    const char32_t* begin() const { return values; }
    const char32_t* end() const { return values + count; }
};

// Decodes UTF-8 one byte at a time, as RFC 3629 has it: overlong forms, surrogates, code points past
// U+10FFFF, stray continuation bytes and sequences cut short are no UTF-8, and each longest piece of
// such bytes becomes one kReplacementCharacter. So no malformed bytes ever decode into ASCII, and the
// result is the same however the bytes are split.
class Utf8Decoder {
public:
    CodePoints Feed(uint8_t byte);
    // The replacement for a sequence the text ended in the middle of, if there is one.
    CodePoints Finish();

private:
    void Start(uint8_t byte, CodePoints& out);

    char32_t pending = 0;
    int remaining = 0;
    uint8_t lowest = 0x80;  // the range the next continuation byte must be in
    uint8_t highest = 0xBF;
};

// The length of the whole UTF-8 sequence that text starts with, its code point in *codePoint; 0 when
// text starts with no valid sequence (by the rules of Utf8Decoder).
std::size_t Utf8SequenceAt(std::string_view text, char32_t* codePoint);

}  // namespace frundak::console
