#include "sysop/node_list.h"

#include <algorithm>
#include <cstdio>

#include "codec/cp437.h"
#include "link/sysop_screen.h"

namespace frundak::console::sysop {
namespace {

constexpr char kFromNothing[] = "\x1b[r\x1b[0m\x1b[2J\x1b[H";
constexpr char kTitle[] = "\x1b[1;1H\x1b[0;97;44m\x1b[2K Frundak sysop console: the nodes\x1b[0m";
constexpr char kHeading[] =
    "\x1b[3;1H\x1b[0;97m Node  Caller               Address                State             Online\x1b[0m";
constexpr char kNoNodes[] = "\x1b[5;2H\x1b[0;37mNo node is running.";
constexpr char kKeys[] =
    "\x1b[24;1H\x1b[0;37m Type a node's number to attach.  Ctrl-] comes back here.  Q quits.";
constexpr char kPlainRow[] = "\x1b[0;37m";
constexpr char kBannerRow[] = "\x1b[2;1H\x1b[0;37m ";
constexpr char kPagingRow[] = "\x1b[0;93;41m";
constexpr char kBottomRow[] = "\x1b[25;1H\x1b[0;30;47m\x1b[2K ";
constexpr char kPrompt[] = "Attach to node: ";
constexpr char kEnd[] = "\x1b[0m";

constexpr int kFirstRow = 4;
constexpr int kLastRow = 23;
constexpr std::size_t kCallerColumns = 20;
constexpr std::size_t kAddressColumns = 22;
constexpr std::size_t kStateColumns = 17;
constexpr std::size_t kReasonColumns = 64;

std::string Padded(std::string text, std::size_t shown, std::size_t width) {
    if (shown < width) text.append(width - shown, ' ');
    return text;
}

std::size_t Shown(std::string_view cp437, std::size_t columns) { return std::min(cp437.size(), columns); }

void AppendMove(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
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
                           std::string_view typed, std::string_view notice, std::string_view banner) {
    std::string out = kFromNothing;
    out += kTitle;
    if (!banner.empty()) out += kBannerRow + ShowText(banner, link::kScreenColumns - 1) + kEnd;
    out += kHeading;
    if (nodes.empty()) out += kNoNodes;
    int row = kFirstRow;
    for (const NodeEntry& entry : nodes) {
        if (row > kLastRow) break;
        const bool paging = entry.greeted && entry.state == link::NodeState::Paging;
        AppendMove(out, row++, 1);
        out += paging ? kPagingRow : kPlainRow;
        out += NodeRow(entry, now);
        out += kEnd;
        if (paging && row <= kLastRow) {
            AppendMove(out, row++, 1);
            out += kPagingRow;
            out += "       reason: " + ShowText(entry.reason, kReasonColumns);
            out += kEnd;
        }
    }
    out += kKeys;
    out += kBottomRow;
    if (!typed.empty()) {
        out += kPrompt;
        out += ShowText(typed, 8);
    } else {
        out += ShowText(notice, link::kScreenColumns - 2);
    }
    out += kEnd;
    return out;
}

}  // namespace frundak::console::sysop
