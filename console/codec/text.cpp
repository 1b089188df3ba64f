#include "codec/text.h"

#include <algorithm>

namespace frundak::console {
namespace {

char UpperByte(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

char LowerByte(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

}  // namespace

std::string_view Trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperByte);
    return upper;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerByte);
    return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerByte(text[i]) != LowerByte(prefix[i])) return false;
    }
    return true;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte != 0x7F; }

std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& ch : shown) {
        if (!IsPrintable(static_cast<uint8_t>(ch))) ch = '?';
    }
    return shown;
}

bool IsPrintableAscii(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

std::string PrintableAscii(std::string_view text, std::size_t longest) {
    std::string shown(text.substr(0, longest));
    for (char& ch : shown) {
        if (!IsPrintableAscii(static_cast<uint8_t>(ch))) ch = '?';
    }
    return shown;
}

}  // namespace frundak::console
