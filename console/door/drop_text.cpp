#include "door/drop_text.h"

#include <charconv>

#include "codec/cp437.h"

namespace frundak::console {

std::vector<std::string_view> SplitDropLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<long long> ParseDropNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string DropNameToCp437(std::string_view text) {
    std::string name = TextToCp437(TrimBlanks(text));
    std::erase_if(name, [](char c) { return !IsPrintable(static_cast<uint8_t>(c)); });
    return name;
}

bool HoldsControlBytes(std::string_view text) {
    text = TrimBlanks(text);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080..U+009F in UTF-8; in code page 437 these two bytes are two letters.
        if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0 &&
            IsValidUtf8(text))
            return true;
    }
    return false;
}

}  // namespace frundak::console
