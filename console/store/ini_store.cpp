#include "store/ini_store.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "codec/cp437.h"

namespace frundak::console {
namespace {

constexpr int kLongestLine = 4096;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lower;
}

int OnValue(void* user, const char*, const char* name, const char* value) {
    static_cast<IniFile*>(user)->values[Lower(name)] = Utf8ToCp437(value);
    return 1;
}

// The length of the UTF-8 sequence that starts at text[i], 0 when it is no valid sequence.
std::size_t SequenceLength(std::string_view text, std::size_t i, char32_t* codePoint) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF8) length = 0;
    if (length == 0 || i + length > text.size()) return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

}  // namespace

std::string Utf8ToCp437(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t codePoint = 0;
        std::size_t length = byte < 0x80 ? 0 : SequenceLength(text, i, &codePoint);
        if (length == 0) {
            out += static_cast<char>(byte);  // ASCII, or a byte that is no UTF-8: kept as it is
            ++i;
            continue;
        }
        const int cp437 = UnicodeToCp437(codePoint);
        if (cp437 >= 0) out += static_cast<char>(cp437);
        i += length;
    }
    return out;
}

IniFile ParseIni(std::string_view text) {
    // The library's switches are global; the node reads its ini files on its one thread.
    ini_allow_inline_comments = false;
    ini_allow_multiline = false;
    ini_max_line = kLongestLine;
    IniFile ini;
    ini.found = true;
    const std::string copy(text);
    int result = ini_parse_string(copy.c_str(), &OnValue, &ini);
    ini.errorLine = result > 0 ? result : 0;
    return ini;
}

IniFile ReadIniFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return IniFile{};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseIni(text.str());
}

std::optional<std::string> IniValue(const IniFile& ini, std::string_view key, int maximum) {
    auto it = ini.values.find(Lower(key));
    if (it == ini.values.end()) return std::nullopt;
    return it->second.substr(0, static_cast<std::size_t>(std::max(maximum, 0)));
}

}  // namespace frundak::console
