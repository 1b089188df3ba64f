// The pages: one line a page in `pages.txt`, so that a sysop who was away learns who tried to reach them,
// when, and how each page ended. Every node appends its pages; the sysop console's list, the `pages`
// command (and any other reader) read the last of them back.
//
// One line a page, its fields apart by tabs:
//     2026-05-01T19:14:03Z <TAB> 3 <TAB> not-answered <TAB> Ann <TAB> 127.0.0.1 <TAB> printer on fire
// the time in UTC, the node, how it ended (a word of kPageOutcomeWords), the caller's name, address and
// reason as typed (code page 437, tabs and line ends made blanks). A line that does not read so is
// passed over, so a file cut short or edited by hand loses that line only.
//
// Like the messages, a page survives a full disk: it goes to the first file that takes the whole line
// (the data folder's, else one in the run folder, which is usually on another disk); the host log
// holds it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

enum class PageOutcome : uint8_t {
    Taken,         // the sysop took the chat
    Refused,       // the sysop turned the page down
    NotAnswered,   // it rang to its end
    OutsideHours,  // the sysop was not available: outside the chat hours, or away
    CallerGaveUp,  // the caller gave no reason and went back
    LineDropped,   // the line was lost (or the sysop hung up) before the page ended
    OverLimit,     // the caller had paged as often as a call may
};

// How the sysop reads an outcome: "taken", "refused", "not answered", "outside the hours", "the caller
// gave up", "the line dropped", "over the limit".
std::string_view PageOutcomeText(PageOutcome outcome);

struct PageRecord {
    int64_t when = 0;  // seconds since 1970 (UTC): when the caller began the page
    int node = 0;
    PageOutcome outcome = PageOutcome::NotAnswered;
    std::string caller;   // code page 437
    std::string address;  // as the node names the caller's end
    std::string reason;   // as typed, code page 437; empty when none was typed
    bool operator==(const PageRecord&) const = default;
};

inline constexpr std::size_t kAllPages = std::numeric_limits<std::size_t>::max();

// The pages file in a folder (the data folder, or the run folder for what the data folder could not take).
std::string PageLogPath(const std::string& folder);
// Where a reader looks: the data folder's file, then the run folder's (when it is another folder).
std::vector<std::string> PageLogFiles(const std::string& dataFolder, const std::string& runFolder);

// The record as its line in the file, line feed included.
std::string FormatPageLine(const PageRecord& page);
// A line of the file (without its line feed) read back; nothing when it is no page line.
std::optional<PageRecord> ParsePageLine(std::string_view line);

// Appends the page to the first file that takes the whole line (written and synced to disk); returns
// that file's path, or nothing when none did.
std::optional<std::string> KeepPage(const PageRecord& page, const std::vector<std::string>& files);

struct PageList {
    std::vector<PageRecord> pages;  // oldest first
    std::string error;              // a file that is there but could not be read; empty when all read
};

// The last `count` pages of the files together, oldest first; a missing file holds none. Only as much
// of each file's end is read as `count` lines can take.
PageList ReadPages(const std::vector<std::string>& files, std::size_t count = kAllPages);
// The same for a board's folders: what a sysop's page or list calls.
PageList RecentPages(const std::string& dataFolder, const std::string& runFolder, std::size_t count);

}  // namespace frundak::console
