// A line of the pages file, which anyone with the data folder may have edited: read back only as a page
// the file can hold, and every page read writes a line that reads back the same.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "store/page_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console;
    using namespace frundak::fuzz;
    const std::string_view text = AsText(data, size);
    const std::optional<PageRecord> page = ParsePageLine(text);
    if (!page) return 0;
    Require(page->node >= 0, "a node number of 0 or more");
    const std::string line = FormatPageLine(*page);
    Require(!line.empty() && line.back() == '\n' && std::count(line.begin(), line.end(), '\n') == 1,
            "one line a page");
    Require(std::count(line.begin(), line.end(), '\t') == 5, "six fields");
    const std::optional<PageRecord> again = ParsePageLine(std::string_view(line).substr(0, line.size() - 1));
    Require(again.has_value(), "a page written reads back");
    Require(again->when == page->when && again->node == page->node && again->outcome == page->outcome,
            "the same time, node and outcome");
    Require(page->caller.starts_with(again->caller) || again->caller.size() <= page->caller.size(),
            "a caller cut, never made longer");
    Require(FormatPageLine(*again) == line, "a page read back writes the same line");
    return 0;
}
