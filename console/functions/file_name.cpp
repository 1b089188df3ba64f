#include "functions/file_name.h"

#include "codec/cp437.h"

namespace frundak::console {

std::filesystem::path PathFromCp437(std::string_view name) {
    return std::filesystem::path(Cp437ToUtf8(name));
}

bool IsSingleEntryName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

bool CannotLeaveFolder(std::string_view name) {
    return name.find_first_of("/\\") == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace frundak::console
