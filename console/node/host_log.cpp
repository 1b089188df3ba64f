#include "node/host_log.h"

#include <unistd.h>

#include "codec/cp437.h"

namespace frundak::console {

namespace {

constexpr char kJournalError[] = "<3>";
constexpr char kJournalNote[] = "<6>";

void AppendShown(std::string& line, std::string_view text) {
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7F) {
            line += '?';
        } else if (ch < 0x80) {
            line += static_cast<char>(ch);
        } else {
            AppendUtf8(line,
                       kCp437ToUnicode[ch]);  // a raw byte from 0x80 up could start a terminal's control
        }
    }
}

}  // namespace

std::string FormatLogLine(std::time_t when, int level, std::string_view text) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " [" + std::to_string(level) + "] ";
    AppendShown(line, text);
    return line;
}

std::string FormatJournalLine(int level, std::string_view text) {
    std::string line = level == kLogError ? kJournalError : kJournalNote;
    AppendShown(line, text);
    return line;
}

// "e": close-on-exec, so that a child such as the transfer program does not hold the log open. Appending
// ("a", O_APPEND) also lets a rotation copy and truncate the file under a running host.
HostLog::HostLog(const std::string& logPath)
    : path(logPath), file(logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "ae")) {}

bool HostLog::Reopen() {
    if (path.empty()) return true;
    if (file != nullptr) std::fclose(file);
    file = std::fopen(path.c_str(), "ae");
    return file != nullptr;
}

HostLog::~HostLog() {
    if (file != nullptr) std::fclose(file);
}

void HostLog::Write(int level, std::string_view text) {
    if (journalFd >= 0) {
        const std::string line = FormatJournalLine(level, text) + "\n";
        (void)!write(journalFd, line.data(), line.size());  // one write: lines of two writers never mix
    }
    if (file == nullptr) return;
    const std::string line = FormatLogLine(std::time(nullptr), level, text);
    std::fprintf(file, "%s\n", line.c_str());
    std::fflush(file);
}

}  // namespace frundak::console
