// A part of the host built as a module of its own (frundak-NAME.so), loaded only by the process that
// uses it, so that only that process maps the library it brings (libcurl and what it links): the board
// and every node would otherwise carry it. Looked for beside the program (the build tree), then in
// ../lib/frundak/ (where the package and `cmake --install` put it, beside the plug-in).
//
//   const auto* table = static_cast<const PushModule*>(ModuleTable("push", "frundak_module_push", &error));
#pragma once

#include <string>
#include <string_view>

namespace frundak::console {

// The module's table of functions (what its exported function `entry` returns), loaded once and kept
// for the life of the process; null with *error set (naming the file looked for and why) when the module
// is not installed or cannot load.
const void* ModuleTable(std::string_view name, const char* entry, std::string* error);

// Where the module's file is, without loading it (so that a process can say at its start that a module
// is missing without mapping what it brings); "" with *error set as ModuleTable words it.
std::string ModulePath(std::string_view name, std::string* error);

}  // namespace frundak::console
