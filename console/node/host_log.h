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

class HostLog {
public:
    // Opens the file for appending; when it cannot be opened, entries go nowhere and Ok() is false.
    explicit HostLog(const std::string& path);
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    bool Ok() const { return file != nullptr; }
    const std::string& Path() const { return path; }
    void Write(int level, std::string_view text);  // on disk when it returns

private:
    std::string path;
    std::FILE* file = nullptr;
};

}  // namespace frundak::console
