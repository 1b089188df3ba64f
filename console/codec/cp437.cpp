#include "codec/cp437.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

namespace frundak::console {

const char32_t kCp437ToUnicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

namespace {

// The glyphs of bytes 0x80..0xFF and 0x01..0x1F, 0x7F sorted by code point for the reverse look-up.
using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 160>;

ReverseTable MakeReverseTable() {
    ReverseTable table{};
    std::size_t n = 0;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte >= 0x20 && byte < 0x7F) continue;
        table[n++] = {kCp437ToUnicode[byte], static_cast<uint8_t>(byte)};
    }
    std::sort(table.begin(), table.begin() + n);
    return table;
}

}  // namespace

int UnicodeToCp437(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    static const ReverseTable reverse = MakeReverseTable();
    auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, uint8_t>{codePoint, 0});
    if (it != reverse.end() && it->first == codePoint) return it->second;
    return -1;
}

namespace {

// What a lead byte starts: how many continuation bytes follow and the range of the first of them, which
// rules out overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
struct Utf8Lead {
    int continuations = 0;  // 0: the byte starts no sequence
    uint8_t lowest = 0x80;
    uint8_t highest = 0xBF;
};

Utf8Lead LeadOf(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {1};
    if (byte == 0xE0) return {2, 0xA0};
    if (byte == 0xED) return {2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {2};
    if (byte == 0xF0) return {3, 0x90};
    if (byte >= 0xF1 && byte <= 0xF3) return {3};
    if (byte == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

char32_t LeadBits(uint8_t byte, int continuations) { return byte & (0x3F >> continuations); }

}  // namespace

CodePoints Utf8Decoder::Feed(uint8_t byte) {
    CodePoints out;
    if (remaining > 0) {
        if (byte >= lowest && byte <= highest) {
            pending = (pending << 6) | (byte & 0x3F);
            lowest = 0x80;
            highest = 0xBF;
            if (--remaining == 0) out.Add(pending);
            return out;
        }
        remaining = 0;
        out.Add(kReplacementCharacter);  // broken off; the byte starts afresh
    }
    Start(byte, out);
    return out;
}

void Utf8Decoder::Start(uint8_t byte, CodePoints& out) {
    if (byte < 0x80) {
        out.Add(byte);
        return;
    }
    const Utf8Lead lead = LeadOf(byte);
    if (lead.continuations == 0) {
        out.Add(kReplacementCharacter);
        return;
    }
    pending = LeadBits(byte, lead.continuations);
    remaining = lead.continuations;
    lowest = lead.lowest;
    highest = lead.highest;
}

CodePoints Utf8Decoder::Finish() {
    CodePoints out;
    if (remaining > 0) out.Add(kReplacementCharacter);
    remaining = 0;
    return out;
}

std::size_t Utf8SequenceAt(std::string_view text, char32_t* codePoint) {
    if (text.empty()) return 0;
    const auto first = static_cast<uint8_t>(text[0]);
    if (first < 0x80) {
        *codePoint = first;
        return 1;
    }
    const Utf8Lead lead = LeadOf(first);
    const auto length = static_cast<std::size_t>(lead.continuations) + 1;
    if (lead.continuations == 0 || text.size() < length) return 0;
    char32_t value = LeadBits(first, lead.continuations);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[i]);
        if (next < (i == 1 ? lead.lowest : 0x80) || next > (i == 1 ? lead.highest : 0xBF)) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

std::string Cp437TextAsUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7F) {
            utf8 += '?';
        } else if (ch < 0x80) {
            utf8 += static_cast<char>(ch);
        } else {
            AppendUtf8(utf8, kCp437ToUnicode[ch]);
        }
    }
    return utf8;
}

std::string Cp437GlyphsAsUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (unsigned char ch : text) AppendUtf8(utf8, ch == 0 ? U' ' : kCp437ToUnicode[ch]);
    return utf8;
}

std::string Cp437ToUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (unsigned char ch : text) AppendUtf8(utf8, ch < 0x80 ? ch : kCp437ToUnicode[ch]);
    return utf8;
}

namespace {

// Look-alikes for characters code page 437 lacks, or keeps at a control place: what iconv's
// transliteration gives, with a few closer ones. A dash is one '-' and every quotation mark an ASCII
// one; where code page 437's upper half has a glyph that looks the same, it stands in (• ∙, μ µ,
// Å Å, β ß, the ° of ℃). Bytes from 0x80 up are written as escapes.
struct LookAlike {
    char32_t codePoint;
    const char* text;
};

// clang-format off
constexpr LookAlike kLookAlikes[] = {
    // Latin-1 signs, letters that are two, and the spacing marks
    {0x00A6, "|"}, {0x00A9, "(C)"}, {0x00AD, "-"}, {0x00AE, "(R)"}, {0x00B3, "3"}, {0x00B4, "'"},
    {0x00B8, ","}, {0x00B9, "1"}, {0x00BE, "3/4"}, {0x00D7, "x"}, {0x00DE, "TH"}, {0x00FE, "th"},
    {0x0132, "IJ"}, {0x0133, "ij"}, {0x0149, "'n"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x01C7, "LJ"},
    {0x01C8, "Lj"}, {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01E2, "\x92"},
    {0x01E3, "\x91"}, {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"}, {0x01FC, "\x92"}, {0x01FD, "\x91"},
    {0x0238, "db"}, {0x0239, "qp"}, {0x02BC, "'"}, {0x02C6, "^"}, {0x02C8, "'"}, {0x02CB, "`"},
    {0x02CD, "_"}, {0x02D0, ":"}, {0x02DC, "~"}, {0x02DD, "\""},
    // Greek that code page 437 draws alike, and letters of Latin Extended Additional that are two
    {0x037E, ";"}, {0x0387, "\xFA"}, {0x03B2, "\xE1"}, {0x03BC, "\xE6"},
    {0x1E9E, "SS"}, {0x1EFA, "LL"}, {0x1EFB, "ll"},
    // spaces, dashes, quotation marks, dots
    {0x2000, " "}, {0x2001, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "},
    {0x2006, " "}, {0x2007, " "}, {0x2008, " "}, {0x2009, " "}, {0x200A, " "}, {0x2010, "-"},
    {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"}, {0x2018, "'"},
    {0x2019, "'"}, {0x201A, ","}, {0x201B, "'"}, {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},
    {0x201F, "\""}, {0x2020, "+"}, {0x2022, "\xF9"}, {0x2024, "."}, {0x2025, ".."}, {0x2026, "..."},
    {0x202F, "\xFF"}, {0x2032, "'"}, {0x2033, "\""}, {0x2035, "`"}, {0x2039, "<"}, {0x203A, ">"},
    {0x203C, "!!"}, {0x2044, "/"}, {0x2047, "??"}, {0x2048, "?!"}, {0x2049, "!?"}, {0x205F, " "},
    // superscripts and subscripts
    {0x2070, "0"}, {0x2071, "i"}, {0x2074, "4"}, {0x2075, "5"}, {0x2076, "6"}, {0x2077, "7"},
    {0x2078, "8"}, {0x2079, "9"}, {0x207A, "+"}, {0x207B, "-"}, {0x207C, "="}, {0x207D, "("},
    {0x207E, ")"}, {0x2080, "0"}, {0x2081, "1"}, {0x2082, "2"}, {0x2083, "3"}, {0x2084, "4"},
    {0x2085, "5"}, {0x2086, "6"}, {0x2087, "7"}, {0x2088, "8"}, {0x2089, "9"}, {0x208A, "+"},
    {0x208B, "-"}, {0x208C, "="}, {0x208D, "("}, {0x208E, ")"},
    // currencies
    {0x20A8, "Rs"}, {0x20A9, "KRW"}, {0x20AA, "ILS"}, {0x20AB, "Dong"}, {0x20AC, "EUR"}, {0x20B1, "PHP"},
    {0x20B4, "UAH"}, {0x20B8, "KZT"}, {0x20B9, "INR"}, {0x20BA, "TL"}, {0x20BD, "RUB"},
    // letterlike signs, fractions, Roman numerals
    {0x2103, "\xF8" "C"}, {0x2105, "c/o"}, {0x2109, "\xF8" "F"}, {0x2113, "l"}, {0x2116, "No"},
    {0x2120, "SM"}, {0x2121, "TEL"}, {0x2122, "(TM)"}, {0x2126, "\xEA"}, {0x212A, "K"}, {0x212B, "\x8F"},
    {0x2150, "1/7"}, {0x2151, "1/9"}, {0x2152, "1/10"}, {0x2153, "1/3"}, {0x2154, "2/3"}, {0x2155, "1/5"},
    {0x2156, "2/5"}, {0x2157, "3/5"}, {0x2158, "4/5"}, {0x2159, "1/6"}, {0x215A, "5/6"}, {0x215B, "1/8"},
    {0x215C, "3/8"}, {0x215D, "5/8"}, {0x215E, "7/8"}, {0x2160, "I"}, {0x2161, "II"}, {0x2162, "III"},
    {0x2163, "IV"}, {0x2164, "V"}, {0x2165, "VI"}, {0x2166, "VII"}, {0x2167, "VIII"}, {0x2168, "IX"},
    {0x2169, "X"}, {0x216A, "XI"}, {0x216B, "XII"}, {0x216C, "L"}, {0x216D, "C"}, {0x216E, "D"},
    {0x216F, "M"}, {0x2170, "i"}, {0x2171, "ii"}, {0x2172, "iii"}, {0x2173, "iv"}, {0x2174, "v"},
    {0x2175, "vi"}, {0x2176, "vii"}, {0x2177, "viii"}, {0x2178, "ix"}, {0x2179, "x"}, {0x217A, "xi"},
    {0x217B, "xii"}, {0x217C, "l"}, {0x217D, "c"}, {0x217E, "d"}, {0x217F, "m"},
    // arrows (← → ↑ ↓ ↔ are code page 437's controls 0x1B, 0x1A, 0x18, 0x19, 0x1D)
    {0x2190, "<-"}, {0x2191, "^"}, {0x2192, "->"}, {0x2193, "v"}, {0x2194, "<->"}, {0x21D0, "<="},
    {0x21D2, "=>"}, {0x21D4, "<=>"},
    // mathematics
    {0x2212, "-"}, {0x2215, "/"}, {0x2216, "\\"}, {0x2217, "*"}, {0x2223, "|"}, {0x2225, "||"},
    {0x2236, ":"}, {0x223C, "~"}, {0x2260, "!="}, {0x226A, "<<"}, {0x226B, ">>"}, {0x22C5, "\xFA"},
    {0x22EF, "..."}, {0x2329, "<"}, {0x232A, ">"},
    // shapes (▲ ► ▼ ◄ ○ ☺ ☻ are code page 437's controls 0x1E, 0x10, 0x1F, 0x11, 0x09, 0x01, 0x02)
    {0x2571, "/"}, {0x2572, "\\"}, {0x25B2, "^"}, {0x25B6, ">"}, {0x25BA, ">"}, {0x25BC, "v"},
    {0x25C0, "<"}, {0x25C4, "<"}, {0x25CB, "o"}, {0x25E6, "o"}, {0x263A, ":)"}, {0x263B, ":)"},
    {0x27E8, "<"}, {0x27E9, ">"}, {0x27EA, "<<"}, {0x27EB, ">>"},
    // CJK spaces and brackets, Latin ligatures
    {0x3000, " "}, {0x3008, "<"}, {0x3009, ">"},
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"},
    {0xFB06, "st"},
};
// clang-format on

// Latin letters with marks as the letters without them: one character for each code point from
// `first` on, '?' where a letter has no such look-alike (or one of two letters, in kLookAlikes). Code
// page 437's own letters among them never come here.
struct PlainLetters {
    char32_t first;
    std::string_view letters;
};

constexpr PlainLetters kPlainLetters[] = {
    {0x00C0,
     "AAAAAA?CEEEEIIIIDNOOOOOxOUUUUY??"  // U+00C0
     "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y"  // U+00E0
     "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"  // U+0100
     "GgGgHhHhIiIiIiIiIi??JjKkqLlLlLlL"  // U+0120
     "lLlNnNnNn?NnOoOoOo??RrRrRrSsSsSs"  // U+0140
     "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"  // U+0160
     "bBBb???CcDDDd???EFfG??IIKkl??Nn?"  // U+0180
     "Oo??Pp?????tTtTUu?VYyZz?????????"  // U+01A0
     "?????????????AaIiOoUuUuUuUuUu?Aa"  // U+01C0
     "Aa??GgGgKkOoOo??j???Gg??NnAa??Oo"  // U+01E0
     "AaAaEeEeIiIiOoOoRrRrUuUuSsTt??Hh"  // U+0200
     "?d??ZzAaEeOoOoOoOoYylntj??ACcLTs"  // U+0220
     "z??BU?EeJj??RrYy"},                // U+0240
    {0x1E00,
     "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFf"    // U+1E00
     "GgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"    // U+1E20
     "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRr"    // U+1E40
     "SsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"    // U+1E60
     "WwWwWwWwWwXxXxYyZzZzZzhtwya?ss??"    // U+1E80
     "AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"    // U+1EA0
     "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOo"    // U+1EC0
     "OoOoUuUuUuUuUuUuUuYyYyYyYy??VvYy"},  // U+1EE0
};

// The full-width forms of ASCII's printable characters (U+FF01..U+FF5E) are that far from them.
constexpr char32_t kFullWidthOffset = 0xFF01 - '!';

const char* LookAlikeOf(char32_t codePoint) {
    static const std::vector<LookAlike> sorted = [] {
        std::vector<LookAlike> table(std::begin(kLookAlikes), std::end(kLookAlikes));
        std::sort(table.begin(), table.end(),
                  [](const LookAlike& a, const LookAlike& b) { return a.codePoint < b.codePoint; });
        return table;
    }();
    auto it =
        std::lower_bound(sorted.begin(), sorted.end(), codePoint,
                         [](const LookAlike& entry, char32_t value) { return entry.codePoint < value; });
    return it != sorted.end() && it->codePoint == codePoint ? it->text : nullptr;
}

char PlainLetterOf(char32_t codePoint) {
    for (const PlainLetters& block : kPlainLetters) {
        if (codePoint >= block.first && codePoint - block.first < block.letters.size())
            return block.letters[codePoint - block.first];
    }
    return '?';
}

bool IsControl(int byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

void AppendCp437(std::string& out, char32_t codePoint) {
    const int byte = UnicodeToCp437(codePoint);
    if (byte >= 0 && (!IsControl(byte) || codePoint < 0x80)) {
        out += static_cast<char>(byte);
    } else if (const char* lookAlike = LookAlikeOf(codePoint)) {
        out += lookAlike;
    } else if (codePoint >= 0xFF01 && codePoint <= 0xFF5E) {
        out += static_cast<char>(codePoint - kFullWidthOffset);
    } else {
        out += PlainLetterOf(codePoint);
    }
}

std::string Utf8ToCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Utf8Decoder decoder;
    for (char byte : text) {
        for (char32_t codePoint : decoder.Feed(static_cast<uint8_t>(byte))) AppendCp437(out, codePoint);
    }
    for (char32_t codePoint : decoder.Finish()) AppendCp437(out, codePoint);
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text.substr(at), &codePoint);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string TextToCp437(std::string_view text) {
    if (!IsValidUtf8(text)) return std::string(text);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return Utf8ToCp437(text);
}

}  // namespace frundak::console
