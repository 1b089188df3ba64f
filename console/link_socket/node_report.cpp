#include "link_socket/node_report.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

namespace frundak::console::link {
namespace {

constexpr std::string_view kTook = "took";
constexpr std::string_view kAuthenticated = "authenticated";
constexpr std::string_view kCaller = "caller ";

std::optional<NodeReport> ReportOf(std::string_view line) {
    if (line == kTook) return NodeReport{ReportKind::Took, {}};
    if (line == kAuthenticated) return NodeReport{ReportKind::Authenticated, {}};
    if (line.starts_with(kCaller))
        return NodeReport{ReportKind::Caller, std::string(line.substr(kCaller.size()))};
    return std::nullopt;
}

}  // namespace

std::string EncodeReport(const NodeReport& report) {
    switch (report.kind) {
        case ReportKind::Took:
            return std::string(kTook) + "\n";
        case ReportKind::Authenticated:
            return std::string(kAuthenticated) + "\n";
        case ReportKind::Caller:
            break;
    }
    // A name is one line: a line end in it would end the report early.
    std::string name = report.callerName;
    for (char& ch : name) {
        if (ch == '\n') ch = '?';
    }
    return std::string(kCaller) + name + "\n";
}

bool SendReport(int fd, const NodeReport& report) {
    const std::string line = EncodeReport(report);
    for (;;) {
        const ssize_t put = write(fd, line.data(), line.size());
        if (put < 0 && errno == EINTR) continue;
        return put == static_cast<ssize_t>(line.size());
    }
}

void ReportDecoder::Feed(std::string_view bytes, std::vector<NodeReport>& out) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!skipping) pending += piece;
        if (pending.size() > kLongestReport) {
            pending.clear();
            skipping = true;
        }
        if (end == std::string_view::npos) return;
        if (!skipping) {
            if (std::optional<NodeReport> report = ReportOf(pending)) out.push_back(std::move(*report));
        }
        pending.clear();
        skipping = false;
    }
}

}  // namespace frundak::console::link
