#include "store/page_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>

#include "store/file_write.h"

namespace frundak::console {
namespace {

constexpr char kFileName[] = "pages.txt";
constexpr std::size_t kFields = 6;
// What a line may hold of each text: a caller's name, an address (an IPv6 one with its mark), a reason.
constexpr std::size_t kLongestCaller = 35;
constexpr std::size_t kLongestAddress = 64;
constexpr std::size_t kLongestReason = 79;
// Bytes of a file's end read for each page asked for: a line as written is well below this.
constexpr std::size_t kBytesPerPage = 512;
// The most of a file read at all, from its end: pages enough for years of a busy board.
constexpr std::size_t kMostRead = 16 * 1024 * 1024;

struct OutcomeNames {
    PageOutcome outcome;
    std::string_view word;  // in the file
    std::string_view text;  // for the sysop
};

constexpr std::array<OutcomeNames, 7> kOutcomes = {{
    {PageOutcome::Taken, "taken", "taken"},
    {PageOutcome::Refused, "refused", "refused"},
    {PageOutcome::NotAnswered, "not-answered", "not answered"},
    {PageOutcome::OutsideHours, "outside-hours", "outside the hours"},
    {PageOutcome::CallerGaveUp, "gave-up", "the caller gave up"},
    {PageOutcome::LineDropped, "line-dropped", "the line dropped"},
    {PageOutcome::OverLimit, "over-limit", "over the limit"},
}};

// A text as one field: no tab or line end inside, and no longer than the file keeps.
std::string Field(std::string_view text, std::size_t longest) {
    std::string field(text.substr(0, longest));
    std::replace_if(
        field.begin(), field.end(), [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }, ' ');
    return field;
}

std::string UtcStamp(int64_t when) {
    const auto seconds = static_cast<std::time_t>(when);
    std::tm utc{};
    char text[32] = "1970-01-01T00:00:00Z";
    if (gmtime_r(&seconds, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<int64_t> ParseUtcStamp(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length, int& value) {
        const char* first = text.data() + at;
        const auto [end, fault] = std::from_chars(first, first + length, value);
        return fault == std::errc() && end == first + length;
    };
    std::tm utc{};
    if (!number(0, 4, utc.tm_year) || !number(5, 2, utc.tm_mon) || !number(8, 2, utc.tm_mday) ||
        !number(11, 2, utc.tm_hour) || !number(14, 2, utc.tm_min) || !number(17, 2, utc.tm_sec))
        return std::nullopt;
    // A time this program can have written: none before 1970.
    if (utc.tm_year < 1970 || utc.tm_mon < 1 || utc.tm_mon > 12 || utc.tm_mday < 1 || utc.tm_mday > 31 ||
        utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60)
        return std::nullopt;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&utc));
}

// The whole line or nothing: writers of other nodes wait on the lock, and a short write on a full disk
// is cut back off, so that the next line never runs into half of this one. Made as the message base
// is: the umask the host keeps (0077, or the service's 0027) decides whether the group may read it.
bool AppendLine(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX) != 0) {
        close(fd);
        return false;
    }
    const bool whole = AppendWhole(fd, line);
    close(fd);  // and the lock with it
    return whole;
}

// The file's last `bound` bytes, from the start of a line; nothing when it is not there.
std::optional<std::string> ReadTail(const std::string& path, std::size_t bound, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": is no regular file";
        close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    const std::size_t from = size > bound ? size - bound : 0;
    std::string text(size - from, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from + got));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            error = path + ": cannot be read (" + std::strerror(errno) + ")";
            close(fd);
            return std::nullopt;
        }
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    close(fd);
    text.resize(got);
    // A tail that starts inside a line leaves that line out.
    if (from > 0) text.erase(0, std::min(text.size(), text.find('\n') + 1));
    return text;
}

}  // namespace

std::string_view PageOutcomeText(PageOutcome outcome) {
    for (const OutcomeNames& names : kOutcomes) {
        if (names.outcome == outcome) return names.text;
    }
    return "unknown";
}

std::string PageLogPath(const std::string& folder) { return folder + "/" + kFileName; }

std::vector<std::string> PageLogFiles(const std::string& dataFolder, const std::string& runFolder) {
    std::vector<std::string> files{PageLogPath(dataFolder)};
    if (!runFolder.empty() && runFolder != dataFolder) files.push_back(PageLogPath(runFolder));
    return files;
}

std::string FormatPageLine(const PageRecord& page) {
    std::string_view word = "not-answered";
    for (const OutcomeNames& names : kOutcomes) {
        if (names.outcome == page.outcome) word = names.word;
    }
    return UtcStamp(page.when) + "\t" + std::to_string(page.node) + "\t" + std::string(word) + "\t" +
           Field(page.caller, kLongestCaller) + "\t" + Field(page.address, kLongestAddress) + "\t" +
           Field(page.reason, kLongestReason) + "\n";
}

std::optional<PageRecord> ParsePageLine(std::string_view line) {
    // The last field is the reason, which runs to the end of the line.
    std::array<std::string_view, kFields> fields;
    std::string_view rest = line;
    for (std::size_t index = 0; index + 1 < kFields; ++index) {
        const std::size_t tab = rest.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        fields[index] = rest.substr(0, tab);
        rest.remove_prefix(tab + 1);
    }
    fields[kFields - 1] = rest;
    PageRecord page;
    const std::optional<int64_t> when = ParseUtcStamp(fields[0]);
    const auto [end, fault] =
        std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), page.node);
    if (!when || fault != std::errc() || end != fields[1].data() + fields[1].size() || page.node < 0)
        return std::nullopt;
    const auto known = std::find_if(kOutcomes.begin(), kOutcomes.end(),
                                    [&](const OutcomeNames& names) { return names.word == fields[2]; });
    if (known == kOutcomes.end()) return std::nullopt;
    page.when = *when;
    page.outcome = known->outcome;
    page.caller = std::string(fields[3]);
    page.address = std::string(fields[4]);
    page.reason = std::string(fields[5]);
    return page;
}

std::optional<std::string> KeepPage(const PageRecord& page, const std::vector<std::string>& files) {
    const std::string line = FormatPageLine(page);
    for (const std::string& path : files) {
        if (AppendLine(path, line)) return path;
    }
    return std::nullopt;
}

PageList ReadPages(const std::vector<std::string>& files, std::size_t count) {
    PageList list;
    if (count == 0) return list;
    const std::size_t bound = count > kMostRead / kBytesPerPage ? kMostRead : count * kBytesPerPage;
    for (const std::string& path : files) {
        const std::optional<std::string> text = ReadTail(path, bound, list.error);
        if (!text) continue;
        std::size_t start = 0;
        while (start < text->size()) {
            const std::size_t end = text->find('\n', start);
            if (end == std::string::npos) break;  // a line still being written, or cut short
            if (auto page = ParsePageLine(std::string_view(*text).substr(start, end - start)))
                list.pages.push_back(std::move(*page));
            start = end + 1;
        }
    }
    // The run folder's pages are those the data folder could not take: in time, they go among the others.
    std::stable_sort(list.pages.begin(), list.pages.end(),
                     [](const PageRecord& a, const PageRecord& b) { return a.when < b.when; });
    if (list.pages.size() > count)
        list.pages.erase(list.pages.begin(), list.pages.end() - static_cast<std::ptrdiff_t>(count));
    return list;
}

PageList RecentPages(const std::string& dataFolder, const std::string& runFolder, std::size_t count) {
    return ReadPages(PageLogFiles(dataFolder, runFolder), count);
}

}  // namespace frundak::console
