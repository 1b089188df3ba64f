// File names typed on a node arrive in code page 437; the file system takes UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace frundak::console {

std::filesystem::path PathFromCp437(std::string_view name);

// A name as it may be shown on a screen: control bytes become '?', so a name cannot steer a terminal.
std::string PrintableName(std::string_view name);

}  // namespace frundak::console
