#include "functions/file_name.h"

#include <cstdint>

#include "codec/cp437.h"

namespace frundak::console {

std::filesystem::path PathFromCp437(std::string_view name) {
    std::string utf8;
    for (char ch : name)
        AppendUtf8(utf8, static_cast<uint8_t>(ch) < 0x80 ? static_cast<uint8_t>(ch)
                                                         : kCp437ToUnicode[static_cast<uint8_t>(ch)]);
    return std::filesystem::path(utf8);
}

std::string PrintableName(std::string_view name) {
    std::string shown(name);
    for (char& ch : shown) {
        if (static_cast<uint8_t>(ch) < 32 || ch == 0x7F) ch = '?';
    }
    return shown;
}

}  // namespace frundak::console
