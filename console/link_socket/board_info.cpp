#include "link_socket/board_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace frundak::console::link {
namespace {

constexpr std::size_t kMaxBoardInfo = 16 * 1024;
constexpr char kListenKey[] = "listen ";
constexpr char kSshKey[] = "ssh ";
constexpr char kWebKey[] = "web ";
constexpr char kSkippedKey[] = "skipped ";  // "skipped K WHY"
constexpr char kDataKey[] = "data ";
constexpr char kHoursKey[] = "hours ";  // "hours DAY RANGES", RANGES maybe empty
constexpr char kFaultKey[] = "fault ";
constexpr char kNoticeKey[] = "notice ";

std::string PathOf(const std::string& runFolder) { return runFolder + "/" + kBoardInfoFile; }

std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    return text;
}

// An address of another way in, shown without telnet's address when it is the same.
std::string Beside(const std::string& telnet, const std::string& where) {
    const std::size_t colon = telnet.rfind(':');
    const std::string address = colon == std::string::npos ? telnet : telnet.substr(0, colon + 1);
    return where.rfind(address, 0) == 0 ? where.substr(address.size() - 1) : where;
}

}  // namespace

bool WriteBoardInfo(const std::string& runFolder, const BoardInfo& info) {
    const std::string path = PathOf(runFolder);
    const std::string fresh = path + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::string text = kListenKey + info.listen + "\n";
    if (!info.ssh.empty()) text += kSshKey + info.ssh + "\n";
    if (!info.web.empty()) text += kWebKey + info.web + "\n";
    if (!info.dataFolder.empty()) text += kDataKey + OneLine(info.dataFolder) + "\n";
    for (const auto& [day, ranges] : info.hours)
        text += kHoursKey + OneLine(day) + " " + OneLine(ranges) + "\n";
    for (const SkippedNode& skipped : info.skipped)
        text += kSkippedKey + std::to_string(skipped.node) + " " + OneLine(skipped.why) + "\n";
    if (!info.fault.empty()) text += kFaultKey + OneLine(info.fault) + "\n";
    if (!info.notice.empty()) text += kNoticeKey + OneLine(info.notice) + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    if (!written || !closed || std::rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

void RemoveBoardInfo(const std::string& runFolder) { unlink(PathOf(runFolder).c_str()); }

std::optional<BoardInfo> ReadBoardInfo(const std::string& runFolder) {
    const int fd = open(PathOf(runFolder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string text(kMaxBoardInfo, '\0');
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = read(fd, text.data(), text.size());
    close(fd);
    if (got < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    BoardInfo board;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind(kListenKey, 0) == 0) board.listen = line.substr(sizeof kListenKey - 1);
        if (line.rfind(kSshKey, 0) == 0) board.ssh = line.substr(sizeof kSshKey - 1);
        if (line.rfind(kWebKey, 0) == 0) board.web = line.substr(sizeof kWebKey - 1);
        if (line.rfind(kDataKey, 0) == 0) board.dataFolder = line.substr(sizeof kDataKey - 1);
        if (line.rfind(kHoursKey, 0) == 0) {
            const std::string rest = line.substr(sizeof kHoursKey - 1);
            const std::size_t blank = rest.find(' ');
            if (blank != 0 && !rest.empty())
                board.hours[rest.substr(0, blank)] = blank == std::string::npos ? "" : rest.substr(blank + 1);
        }
        if (line.rfind(kFaultKey, 0) == 0) board.fault = line.substr(sizeof kFaultKey - 1);
        if (line.rfind(kNoticeKey, 0) == 0) board.notice = line.substr(sizeof kNoticeKey - 1);
        if (line.rfind(kSkippedKey, 0) == 0) {
            const std::string rest = line.substr(sizeof kSkippedKey - 1);
            const std::size_t blank = rest.find(' ');
            int node = 0;
            const char* first = rest.data();
            const char* last = rest.data() + std::min(blank, rest.size());
            const auto [parsed, fault] = std::from_chars(first, last, node);
            if (fault == std::errc() && parsed == last && node > 0)
                board.skipped.push_back({node, blank == std::string::npos ? "" : rest.substr(blank + 1)});
        }
        start = end + 1;
    }
    return board;
}

std::string WaysInText(const BoardInfo& board) {
    if (board.ssh.empty() && board.web.empty()) {
        const std::size_t colon = board.listen.rfind(':');
        if (colon == std::string::npos) return board.listen;
        return board.listen + "  (telnet " + board.listen.substr(0, colon) + " " +
               board.listen.substr(colon + 1) + ")";
    }
    std::string text = board.listen + " (telnet)";
    if (!board.ssh.empty()) text += ", ssh " + Beside(board.listen, board.ssh);
    if (!board.web.empty()) text += ", web " + Beside(board.listen, board.web);
    return text;
}

}  // namespace frundak::console::link
