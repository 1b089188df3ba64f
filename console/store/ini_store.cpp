#include "store/ini_store.h"

#include <ini.h>

#include <algorithm>
#include <cctype>

#include "codec/cp437.h"
#include "codec/text.h"
#include "store/bounded_file.h"

namespace frundak::console {
namespace {

constexpr auto kLongestLine = static_cast<std::size_t>(kPluginIniSyntax.longestLine);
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

int ParseIniText(const char* text, const IniSyntax& syntax, IniEntryHandler handler, void* user) {
    // Every switch inih reads at run time, as it was, so that it can be put back.
    struct Switches {
        bool multiline = ini_allow_multiline;
        bool bom = ini_allow_bom;
        char* startComments = ini_start_comment_prefixes;
        bool inlineComments = ini_allow_inline_comments;
        char* inlinePrefixes = ini_inline_comment_prefixes;
        int maxLine = ini_max_line;
        bool stopOnFirstError = ini_stop_on_first_error;
        bool noValue = ini_allow_no_value;
        ~Switches() {
            ini_allow_multiline = multiline;
            ini_allow_bom = bom;
            ini_start_comment_prefixes = startComments;
            ini_allow_inline_comments = inlineComments;
            ini_inline_comment_prefixes = inlinePrefixes;
            ini_max_line = maxLine;
            ini_stop_on_first_error = stopOnFirstError;
            ini_allow_no_value = noValue;
        }
    } saved;
    static char startComments[] = ";#";
    static char inlinePrefixes[] = ";";
    ini_allow_multiline = syntax.multiline;
    ini_allow_bom = true;
    ini_start_comment_prefixes = startComments;
    ini_allow_inline_comments = syntax.inlineComments;
    ini_inline_comment_prefixes = inlinePrefixes;
    ini_max_line = syntax.longestLine + 2;  // the line, its LF and the NUL after it
    ini_stop_on_first_error = false;
    ini_allow_no_value = false;
    return ini_parse_string(text, handler, user);
}

IniFile ParseIni(std::string_view text, std::string_view fileName) {
    IniFile ini;
    ini.found = true;
    std::string checked;
    const char* why = kExpected;
    const int badLine = CheckedLines(text, checked, &why);
    const int inihLine = ParseIniText(checked.c_str(), kPluginIniSyntax, &OnValue, &ini);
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
