// The plug-in's ini file, `<plug-in name>.ini` in the configuration folder, read with inih.
//
// Keys are compared without letter case, sections are not looked at, and a value is taken as it stands
// after the "=" (no inline comments: a page text may hold a ";"). The file is UTF-8 as a sysop's editor
// writes it; its values become code page 437, and a byte that is no UTF-8 is taken as a code page 437
// byte. A missing file or key is an empty value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace frundak::console {

struct IniFile {
    std::map<std::string, std::string> values;  // key in lower case -> value in code page 437
    int errorLine = 0;                          // the first line inih could not read (0: none)
    bool found = false;                         // the file could be opened
};

IniFile ParseIni(std::string_view text);
IniFile ReadIniFile(const std::string& path);

// The value cut to `maximum` characters, or nullopt when the key is missing.
std::optional<std::string> IniValue(const IniFile& ini, std::string_view key, int maximum);

// UTF-8 text as code page 437: characters it lacks are dropped, bytes that are no UTF-8 are kept.
std::string Utf8ToCp437(std::string_view text);

}  // namespace frundak::console
