// The host log, `frundak-host.log` in the data folder: one line per entry with the local time, the
// level as a word and, for a line a node writes, the node ("2024-05-01 21:14:03 [info] node 3: Call
// from Ann"), so that the lines of two calls side by side can be told apart. Level 0 is an error, 1 a
// note (info), 2 a warning; any other number (a plug-in's own) is written as "level N".
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "functions/node_io.h"  // the log levels

namespace frundak::console {

// The line as it is written, without the line feed: the text is code page 437, written as UTF-8, and
// control bytes in it become '?'.
// A source ("node 3") comes before the text; an empty one is left out.
std::string FormatLogLine(std::time_t when, int level, std::string_view text, std::string_view source = {});
// The line for the journal, which stamps the time itself: the syslog priority in angle brackets (an
// error is <3>, a warning <4>, a note <6>; sd-daemon(3)), the source and the text as FormatLogLine
// gives them.
std::string FormatJournalLine(int level, std::string_view text, std::string_view source = {});
// "error", "info", "warning", or "level N".
std::string LogLevelWord(int level);

class HostLog {
public:
    // Opens the file for appending; when it cannot be opened, entries go nowhere, Ok() is false and
    // Error() says why. An empty path is no file at all (the journal alone, under systemd): Ok() is true.
    explicit HostLog(const std::string& path);
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    bool Ok() const { return path.empty() || fileFd >= 0; }
    const std::string& Path() const { return path; }
    std::string Error() const;  // the reason the file could not be opened, as the system gives it
    // On disk when it returns true, else also in the journal when it returns true; false when the
    // entry went nowhere (a full disk, a file that no longer takes lines), so that what depends on the
    // log can look for another place.
    bool Write(int level, std::string_view text);
    // Every entry also goes to this descriptor as a journal line: for a node that runs as a service,
    // where standard error is the journal and no sysop watches a terminal.
    void AlsoToJournal(int fd) { journalFd = fd; }
    // Who writes the entries from now on ("node 3"); empty: the board itself.
    void SetSource(std::string name) { source = std::move(name); }
    // Opens the file again by its path (after logrotate moved it away); false when it cannot be
    // opened, and the old file is kept.
    bool Reopen();

private:
    std::string path;
    int fileFd = -1;
    int openError = 0;
    int journalFd = -1;
    std::string source;
};

}  // namespace frundak::console
