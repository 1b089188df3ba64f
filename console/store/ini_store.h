// The plug-in's ini file, `<plug-in name>.ini` in the configuration folder, read with inih.
//
// Keys are compared without letter case, sections are not looked at, and a value is taken as it stands
// after the "=" (no inline comments: a page text may hold a ";"). The file is UTF-8 as a sysop's editor
// writes it; its values become code page 437, and a byte that is no UTF-8 is taken as a code page 437
// byte. Lines end at CR, LF or CR LF; a line longer than 4000 bytes is an error and none of it is read.
// Only a regular file of at most 256 KiB is read. A missing file or key is an empty value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace frundak::console {

struct IniFile {
    std::map<std::string, std::string> values;  // key in lower case -> value in code page 437
    int errorLine = 0;                          // the first line that could not be read (0: none)
    bool found = false;                         // the file could be read
    std::string error;  // for the sysop: "FILE line N: what is wrong", or "FILE: why it was refused"
};

// How one kind of ini file is read. inih keeps its switches in process-wide variables, so every
// reading sets all of them (and puts them back after): what a line means never depends on which file
// the process read before.
struct IniSyntax {
    bool inlineComments = false;  // " ; text" after a value is a comment (else part of the value)
    bool multiline = false;       // an indented line goes on with the value above (else it is an error)
    int longestLine = 4000;       // bytes of a line without its end; a longer one is an error
};
// The plug-in's file: a value runs to the end of its line, a page text may hold a ";".
inline constexpr IniSyntax kPluginIniSyntax{false, false, 4000};

using IniEntryHandler = int (*)(void* user, const char* section, const char* name, const char* value);
// inih over a text whose lines all end in LF: the handler for each entry; 0, or the first line inih
// could not take (or whose entry the handler refused).
int ParseIniText(const char* text, const IniSyntax& syntax, IniEntryHandler handler, void* user);

// fileName: how the error names the text.
IniFile ParseIni(std::string_view text, std::string_view fileName = {});
IniFile ReadIniFile(const std::string& path);

// The value cut to `maximum` characters, or nullopt when the key is missing.
std::optional<std::string> IniValue(const IniFile& ini, std::string_view key, int maximum);

}  // namespace frundak::console
