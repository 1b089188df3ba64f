// The host log, `frundak-host.log` in the data folder: one line per entry with the local time and the
// level ("2024-05-01 21:14:03 [1] Call from Ann"). Level 0 is an error; the host's own notes are 1.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "functions/node_io.h"  // the log levels

namespace frundak::console {

// The line as it is written, without the line feed: the text is code page 437, written as UTF-8, and
// control bytes in it become '?'.
std::string FormatLogLine(std::time_t when, int level, std::string_view text);
// The line for the journal, which stamps the time itself: the syslog priority in angle brackets (an
// error is <3>, a note <6>; sd-daemon(3)) and the text as FormatLogLine gives it.
std::string FormatJournalLine(int level, std::string_view text);

class HostLog {
public:
    // Opens the file for appending; when it cannot be opened, entries go nowhere and Ok() is false.
    // An empty path is no file at all (the journal alone, under systemd): Ok() is true.
    explicit HostLog(const std::string& path);
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    bool Ok() const { return path.empty() || file != nullptr; }
    const std::string& Path() const { return path; }
    void Write(int level, std::string_view text);  // on disk when it returns
    // Closes the file and opens the path again: after a rotation that moved the file away, entries go
    // to a new file of that name. False when it cannot be opened (entries then go nowhere, Ok() says so).
    bool Reopen();
    // Every entry also goes to this descriptor as a journal line: for a node that runs as a service,
    // where standard error is the journal and no sysop watches a terminal.
    void AlsoToJournal(int fd) { journalFd = fd; }

private:
    std::string path;
    std::FILE* file = nullptr;
    int journalFd = -1;
};

}  // namespace frundak::console
