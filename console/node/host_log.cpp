#include "node/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codec/cp437.h"

namespace frundak::console {

namespace {

constexpr char kJournalError[] = "<3>";
constexpr char kJournalWarning[] = "<4>";
constexpr char kJournalNote[] = "<6>";

bool WriteWhole(int fd, const std::string& line) {
    for (;;) {
        const ssize_t wrote = write(fd, line.data(), line.size());
        if (wrote < 0 && errno == EINTR) continue;
        return wrote == static_cast<ssize_t>(line.size());
    }
}

void AppendSource(std::string& line, std::string_view source) {
    if (source.empty()) return;
    line += Cp437TextAsUtf8(source);
    line += ": ";
}

// Close-on-exec, so that a child such as the transfer program does not hold the log open.
int OpenForAppending(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

}  // namespace

std::string LogLevelWord(int level) {
    switch (level) {
        case kLogError:
            return "error";
        case kLogNote:
            return "info";
        case kLogWarning:
            return "warning";
        default:
            return "level " + std::to_string(level);
    }
}

std::string FormatLogLine(std::time_t when, int level, std::string_view text, std::string_view source) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " [" + LogLevelWord(level) + "] ";
    AppendSource(line, source);
    line += Cp437TextAsUtf8(text);
    return line;
}

std::string FormatJournalLine(int level, std::string_view text, std::string_view source) {
    std::string line = level == kLogError     ? kJournalError
                       : level == kLogWarning ? kJournalWarning
                                              : kJournalNote;
    AppendSource(line, source);
    line += Cp437TextAsUtf8(text);
    return line;
}

// Each line is one write: lines of two nodes never mix, and a line is either in the file or reported
// lost. Appending (O_APPEND) also lets a rotation copy and truncate the file under a running host.
HostLog::HostLog(const std::string& logPath)
    : path(logPath), fileFd(logPath.empty() ? -1 : OpenForAppending(logPath)) {
    if (!logPath.empty() && fileFd < 0) openError = errno;
}

HostLog::~HostLog() {
    if (fileFd >= 0) close(fileFd);
}

std::string HostLog::Error() const { return openError != 0 ? std::strerror(openError) : ""; }

bool HostLog::Reopen() {
    if (path.empty()) return true;
    const int opened = OpenForAppending(path);
    if (opened < 0) return false;
    if (fileFd >= 0) close(fileFd);
    fileFd = opened;
    openError = 0;
    return true;
}

bool HostLog::Write(int level, std::string_view text) {
    bool kept = false;
    if (journalFd >= 0) kept = WriteWhole(journalFd, FormatJournalLine(level, text, source) + "\n");
    if (fileFd >= 0)
        kept = WriteWhole(fileFd, FormatLogLine(std::time(nullptr), level, text, source) + "\n") || kept;
    return kept;
}

}  // namespace frundak::console
