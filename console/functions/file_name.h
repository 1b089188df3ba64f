// File names typed on a node arrive in code page 437; the file system takes UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace frundak::console {

std::filesystem::path PathFromCp437(std::string_view name);

// One entry of a folder: not empty, no slash, neither "." nor "..".
bool IsSingleEntryName(std::string_view name);

// No folder separator of either kind and no "..": looked up in a folder, the name cannot lead out of it.
bool CannotLeaveFolder(std::string_view name);

}  // namespace frundak::console
