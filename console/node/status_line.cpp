#include "node/status_line.h"

#include <cstdio>

#include "codec/cp437.h"

namespace frundak::console {
namespace {

constexpr std::size_t kWidth = 80;
constexpr char kBar[] = " \xb3 ";  // a thin vertical line between the fields
constexpr char kKeys[] = "Alt-C chat, H hang up, L lock out ";
constexpr char kShortKeys[] = "Alt-C/H/L ";
constexpr char kIdleKeys[] = "Q ends the node ";
// ESC 7 saves the cursor and the attributes, ESC 8 brings them back (the literals are split where a
// digit follows \x1b, which would otherwise be read as part of the escape).
constexpr char kDrawStart[] =
    "\x1b"
    "7\x1b[25;1H\x1b[0;30;46m";
constexpr char kDrawEnd[] =
    "\x1b"
    "8";
constexpr char kErase[] =
    "\x1b"
    "7\x1b[25;1H\x1b[0;37;40m\x1b[2K\x1b"
    "8";

}  // namespace

std::string FormatDuration(std::chrono::seconds length) {
    const long total = static_cast<long>(length.count() < 0 ? 0 : length.count());
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

std::string StatusLineText(const StatusInfo& info, StatusClock::time_point now) {
    std::string left = " Frundak";
    left += kBar;
    if (info.hasCaller) {
        left += info.callerName.empty() ? "(no name yet)" : info.callerName;
        left += kBar;
        left += FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(now - info.online));
        left += kBar;
    }
    left += link::StateName(info.state);
    // The keys stand at the right end; a long name takes the short form of them, a longer one none.
    for (const char* keys : {info.hasCaller ? kKeys : kIdleKeys, info.hasCaller ? kShortKeys : kIdleKeys}) {
        const std::string tail = std::string(kBar) + keys;
        if (left.size() + tail.size() <= kWidth)
            return left.append(kWidth - left.size() - tail.size(), ' ').append(tail);
    }
    left.resize(kWidth, ' ');
    return left;
}

std::string StatusLine::Refresh(StatusClock::time_point now, bool screenCleared) {
    if (!enabled) return {};
    if (!visible) {
        if (!drawn) return {};
        drawn = false;
        lastText.clear();
        return kErase;
    }
    std::string text = StatusLineText(info, now);
    if (drawn && !screenCleared && text == lastText) return {};
    std::string out = kDrawStart;
    out += Cp437GlyphsAsUtf8(text);
    out += kDrawEnd;
    lastText = std::move(text);
    drawn = true;
    return out;
}

}  // namespace frundak::console
