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

bool IsSingleEntryName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

bool CannotLeaveFolder(std::string_view name) {
    return name.find_first_of("/\\") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace frundak::console
