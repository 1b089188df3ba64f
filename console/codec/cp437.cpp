#include "codec/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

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

}  // namespace frundak::console
