#include "sysop/node_list.h"

#include <algorithm>
#include <cstdio>

#include "codec/cp437.h"
#include "link/sysop_screen.h"

namespace frundak::console::sysop {
namespace {

constexpr char kFromNothing[] = "\x1b[r\x1b[0m\x1b[2J\x1b[H";
constexpr char kTitleColours[] = "\x1b[0;97;44m\x1b[2K";
constexpr char kTitle[] = " Frundak sysop console: the nodes";
constexpr char kHeadingColours[] = "\x1b[0;97m";
constexpr char kHeading[] = " Node  Caller               Address                State             Online";
constexpr char kNoNodes[] = "No node is running.";
constexpr char kKeys[] = " Type a node's number to attach.  Ctrl-] comes back here.  H: hours.  Q quits.";
constexpr char kPlainRow[] = "\x1b[0;37m";
constexpr char kPagingRow[] = "\x1b[0;93;41m";
constexpr char kBottomColours[] = "\x1b[0;30;47m\x1b[2K";
constexpr char kWarningColours[] = "\x1b[0;97;41m\x1b[2K";
constexpr char kPrompt[] = "Attach to node: ";
constexpr char kEnd[] = "\x1b[0m";

constexpr int kFirstRow = 4;
constexpr int kLeastRows = 6;  // title, banner, heading, a node, the keys, the bottom row
constexpr std::size_t kCallerColumns = 20;
constexpr std::size_t kAddressColumns = 22;
constexpr std::size_t kStateColumns = 17;
constexpr std::size_t kReasonColumns = 64;
constexpr char kPagesHeading[] = " Last pages:";
constexpr std::size_t kPageNodeColumns = 10;
constexpr std::size_t kPageCallerColumns = 20;
constexpr std::size_t kOutcomeColumns = 18;

std::string Padded(std::string text, std::size_t shown, std::size_t width) {
    if (shown < width) text.append(width - shown, ' ');
    return text;
}

std::size_t Shown(std::string_view cp437, std::size_t columns) { return std::min(cp437.size(), columns); }

void AppendMove(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// UTF-8 text cut to the window's columns (a character is one column here).
std::string Fit(std::string_view utf8, int columns) {
    std::string out;
    int shown = 0;
    for (const char c : utf8) {
        const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (starts && ++shown > columns) break;
        out += c;
    }
    return out;
}

std::string NodeRow(const NodeEntry& entry, ConsoleClock::time_point now) {
    char number[8];
    std::snprintf(number, sizeof number, "%4d", entry.node);
    std::string row = " ";
    row += number;
    row += "  ";
    const std::string_view caller = entry.hasCaller ? std::string_view(entry.callerName) : "-";
    row += Padded(ShowText(caller, kCallerColumns), Shown(caller, kCallerColumns), kCallerColumns) + " ";
    row += Padded(ShowText(entry.callerAddress, kAddressColumns), Shown(entry.callerAddress, kAddressColumns),
                  kAddressColumns) +
           " ";
    const std::string_view state = entry.greeted ? link::StateName(entry.state) : "connecting";
    row += Padded(std::string(state.substr(0, kStateColumns)), std::min(state.size(), kStateColumns),
                  kStateColumns);
    row += " ";
    if (entry.hasCaller) {
        row += FormatOnline(std::chrono::duration_cast<std::chrono::seconds>(now - entry.online));
    }
    return row;
}

// "  05-01 21:14  Node 2    Bob                  not answered       printer on fire", cut at the window.
std::string PageRow(const RecentPage& page) {
    const std::string node = "Node " + std::to_string(page.node);
    std::string row = "  " + page.when + "  " + Padded(node, node.size(), kPageNodeColumns);
    row += Padded(ShowText(page.caller, kPageCallerColumns), Shown(page.caller, kPageCallerColumns),
                  kPageCallerColumns) +
           " ";
    row += Padded(page.outcome.substr(0, kOutcomeColumns), std::min(page.outcome.size(), kOutcomeColumns),
                  kOutcomeColumns) +
           " ";
    return row + ShowText(page.reason, kReasonColumns);
}

}  // namespace

void ApplyHello(NodeEntry& entry, const link::Hello& hello, ConsoleClock::time_point now) {
    entry.greeted = true;
    entry.callerName = hello.callerName;
    entry.callerAddress = hello.callerAddress;
    entry.callerCharset = hello.callerCharset;
    entry.state = hello.state;
    entry.reason = hello.reason;
    entry.hasCaller = !hello.callerName.empty() || !hello.callerAddress.empty();
    entry.online = now - std::chrono::seconds(hello.onlineSeconds);
}

std::string HoursNowText(const ChatHours& hours, WeekMinute now) {
    if (AlwaysThere(hours)) return {};
    const bool within = WithinHours(hours, now);
    const std::string today = HoursText(hours, now.day);
    if (today.empty()) return within ? "now inside, none today" : "no hours today";
    return (within ? "now inside " : "now outside ") + today;
}

std::string FormatOnline(std::chrono::seconds length) {
    const long long total = std::max<long long>(0, length.count());
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

std::string ShowText(std::string_view cp437, std::size_t columns) {
    return Cp437GlyphsAsUtf8(cp437.substr(0, columns));
}

std::string RenderNodeList(const std::vector<NodeEntry>& nodes, ConsoleClock::time_point now,
                           std::string_view typed, std::string_view notice, const ListFrame& frame) {
    const int columns = std::max(frame.columns, 1);
    const int rows = std::max(frame.rows, kLeastRows);
    const int lastNodeRow = rows - 2;
    std::string out = kFromNothing;
    auto line = [&](int row, std::string_view colours, std::string_view text) {
        AppendMove(out, row, 1);
        out += colours;
        out += Fit(text, columns);
        out += kEnd;
    };
    std::string title = kTitle;
    if (!frame.status.empty()) {
        const std::string status = std::string(frame.status) + " ";
        const std::size_t width = static_cast<std::size_t>(std::min(columns, link::kScreenColumns));
        title.resize(std::max(title.size() + 1, width > status.size() ? width - status.size() : 0), ' ');
        title += status;
    }
    line(1, kTitleColours, title);
    if (!frame.banner.empty()) line(2, kPlainRow, " " + ShowText(frame.banner, link::kScreenColumns - 1));
    line(3, kHeadingColours, kHeading);
    if (nodes.empty()) {
        line(5, kPlainRow,
             " " + (frame.emptyText.empty() ? std::string(kNoNodes) : ShowText(frame.emptyText, 200)));
    }
    int row = kFirstRow;
    for (const NodeEntry& entry : nodes) {
        if (row > lastNodeRow) break;
        const bool paging = entry.greeted && entry.state == link::NodeState::Paging;
        line(row++, paging ? kPagingRow : kPlainRow, NodeRow(entry, now));
        if (paging && row <= lastNodeRow) {
            line(row++, kPagingRow, "       reason: " + ShowText(entry.reason, kReasonColumns));
        }
    }
    if (nodes.empty()) row = kFirstRow + 2;
    if (!frame.pages.empty() && row + 2 <= lastNodeRow) {
        line(++row, kHeadingColours, kPagesHeading);  // a blank row between the nodes and these
        for (const RecentPage& page : frame.pages) {
            if (++row > lastNodeRow) break;
            line(row, kPlainRow, PageRow(page));
        }
    }
    for (const link::SkippedNode& skipped : frame.skipped) {
        if (++row > lastNodeRow) break;  // a blank row between the nodes and these
        line(row, kPlainRow,
             " Node " + std::to_string(skipped.node) +
                 " skipped: " + ShowText(skipped.why, link::kScreenColumns));
    }
    line(rows - 1, kPlainRow, kKeys);
    if (!typed.empty()) {
        line(rows, kBottomColours, std::string(" ") + kPrompt + ShowText(typed, 8));
    } else if (notice.empty() && !frame.warning.empty()) {
        line(rows, kWarningColours, " " + ShowText(frame.warning, link::kScreenColumns - 2));
    } else {
        line(rows, kBottomColours, " " + ShowText(notice, link::kScreenColumns - 2));
    }
    return out;
}

std::string WindowTooSmall(int rows, int columns) {
    if (rows >= link::kScreenRows && columns >= link::kScreenColumns) return {};
    return "This needs " + std::to_string(link::kScreenColumns) + " x " + std::to_string(link::kScreenRows) +
           "; the terminal is " + std::to_string(columns) + " x " + std::to_string(rows) + ".";
}

}  // namespace frundak::console::sysop
