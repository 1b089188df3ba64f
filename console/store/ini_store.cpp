#include "store/ini_store.h"

#include <ini.h>

#include <algorithm>
#include <cctype>

#include "codec/cp437.h"
#include "codec/text.h"
#include "store/bounded_file.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLongestLine = 4000;        // bytes of one line, without its end
constexpr std::size_t kLargestFile = 256 * 1024;  // far more than the plug-in's 28 keys need
constexpr char kExpected[] = "expected KEY=VALUE";
constexpr char kTooLong[] = "longer than 4000 bytes, so none of it is read";
constexpr char kHoldsNul[] = "holds a NUL byte, so none of it is read";

int OnValue(void* user, const char*, const char* name, const char* value) {
    static_cast<IniFile*>(user)->values[Lower(name)] = TextToCp437(value);
    return 1;
}

// The text with every line end as LF, for inih; a line that is too long or holds a NUL is left empty,
// so that inih neither cuts it into pieces (the tail of a value read as another key) nor ends the file
// early at the NUL. Returns the first such line (0: none).
int CheckedLines(std::string_view text, std::string& checked, const char** error) {
    int first = 0;
    int number = 0;
    for (std::string_view line : TextLines(text)) {
        ++number;
        const char* fault = line.size() > kLongestLine                  ? kTooLong
                            : line.find('\0') != std::string_view::npos ? kHoldsNul
                                                                        : nullptr;
        if (fault != nullptr && first == 0) {
            first = number;
            *error = fault;
        }
        if (fault == nullptr) checked += line;
        checked += '\n';
    }
    return first;
}

}  // namespace

IniFile ParseIni(std::string_view text, std::string_view fileName) {
    // The library's switches are global; the node reads its ini files on its one thread.
    ini_allow_inline_comments = false;
    ini_allow_multiline = false;
    ini_max_line = static_cast<int>(kLongestLine) + 2;  // the line, its LF and the NUL after it
    IniFile ini;
    ini.found = true;
    std::string checked;
    const char* why = kExpected;
    const int badLine = CheckedLines(text, checked, &why);
    const int inihLine = ini_parse_string(checked.c_str(), &OnValue, &ini);
    ini.errorLine = badLine;
    if (inihLine > 0 && (badLine == 0 || inihLine < badLine)) {
        ini.errorLine = inihLine;
        why = kExpected;
    }
    if (ini.errorLine != 0) {
        ini.error = std::string(fileName) + (fileName.empty() ? "" : " ") + "line " +
                    std::to_string(ini.errorLine) + ": " + why;
    }
    return ini;
}

IniFile ReadIniFile(const std::string& path) {
    BoundedFile file = ReadBoundedFile(path, kLargestFile, OverBound::Refuse);
    if (file.status == BoundedFile::Status::Read) return ParseIni(file.bytes, path);
    IniFile ini;
    ini.error = file.error;
    return ini;
}

std::optional<std::string> IniValue(const IniFile& ini, std::string_view key, int maximum) {
    auto it = ini.values.find(Lower(key));
    if (it == ini.values.end()) return std::nullopt;
    return it->second.substr(0, static_cast<std::size_t>(std::max(maximum, 0)));
}

}  // namespace frundak::console
