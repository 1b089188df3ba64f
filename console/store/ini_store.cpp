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

}  // namespace

std::string Utf8ToCp437(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text.substr(i), &codePoint);
        if (length <= 1) {
            out += text[i];  // ASCII, or a byte that is no UTF-8: kept as it is, so never ASCII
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
