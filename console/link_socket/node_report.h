// What a node tells its board on the report pipe while the call runs, as typed reports. The board holds
// the caller's connection until the node has taken the call, and counts an SSH call against its address
// until the caller is past the login; the caller's name is for the end-of-call line.
//
// On the pipe a report is one line: "took", "authenticated", "caller NAME". The decoder takes bytes in
// any split and gives whole reports; a line it does not know, or one longer than any report, is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console::link {

enum class ReportKind {
    Took,           // the node speaks to the caller from now on: the board lets go of its copy of the line
    Authenticated,  // an SSH caller is past the login
    Caller,         // the caller's name, once they gave it (the last one counts)
};

struct NodeReport {
    ReportKind kind = ReportKind::Took;
    std::string callerName;  // Caller: code page 437, without control bytes
    bool operator==(const NodeReport&) const = default;
};

// The longest line a report takes; anything longer is no report.
inline constexpr std::size_t kLongestReport = 512;

std::string EncodeReport(const NodeReport& report);

// Writes the report whole (a line this short goes into a pipe in one piece); false when it could not.
bool SendReport(int fd, const NodeReport& report);

class ReportDecoder {
public:
    void Feed(std::string_view bytes, std::vector<NodeReport>& out);

private:
    std::string pending;    // the line begun and not ended
    bool skipping = false;  // the rest of a line too long to be a report
};

}  // namespace frundak::console::link
