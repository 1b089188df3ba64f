// The ini reader: a key comes only from the start of a line, never from inside a value, however long
// the value or whatever bytes it holds; and a text reads the same whatever was read before it.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "codec/text.h"
#include "fuzz_support.h"
#include "store/bounded_file.h"
#include "store/ini_store.h"

namespace {

using namespace frundak::console;

// A name as the reader compares it: without the blanks around it, in any letter case.
std::string NameOf(std::string_view text) { return Lower(Trimmed(text, kWhiteSpace)); }

// The names that lines of the text start with: what stands before the line's first '=' or ':'.
std::set<std::string> LineNames(std::string_view text) {
    std::set<std::string> names;
    for (std::string_view line : TextLines(text)) {
        const std::size_t end = line.find_first_of("=:");
        if (end != std::string_view::npos) names.insert(NameOf(line.substr(0, end)));
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::fuzz;
    const std::string_view text = AsText(data, size);
    std::string_view unmarked = text;  // a BOM is the one thing the reader takes off a line's start
    if (unmarked.substr(0, 3) == "\xef\xbb\xbf") unmarked.remove_prefix(3);
    const std::set<std::string> names = LineNames(unmarked);
    const IniFile first = ParseIni(text);
    for (const auto& entry : first.values) {
        Require(names.count(entry.first) != 0, "a key only from the start of a line");
    }
    // The same text means the same after a reading of another syntax (inih's switches are global).
    const std::string lines = std::string(text.substr(0, text.find('\0'))) + "\n";
    ParseIniText(
        lines.c_str(), IniSyntax{true, true, 100},
        [](void*, const char*, const char*, const char*) { return 1; }, nullptr);
    const IniFile again = ParseIni(text);
    Require(again.values == first.values && again.errorLine == first.errorLine,
            "the same text, the same values");

    std::string value(text);
    std::erase_if(value, [](char ch) { return ch == '\r' || ch == '\n'; });
    const IniFile one = ParseIni("reason=" + value + "\n");
    const bool unreadable = value.size() + 7 > 4000 || value.find('\0') != std::string::npos;
    Require(one.values.size() == (unreadable ? 0u : 1u), "one line, one key: none from inside its value");
    Require(unreadable == (one.errorLine == 1), "an unreadable line is named");
    return 0;
}
