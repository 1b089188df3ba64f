#include "codec/chat_hours.h"

#include <cctype>
#include <cstdio>

#include "codec/text.h"

namespace frundak::console {
namespace {

constexpr int kDayMinutes = 24 * 60;
constexpr const char* kDayNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                     "friday", "saturday", "sunday"};

// "HH:MM" as minutes after midnight; 24:00 only where it may end a range. -1 when it is no time.
int ParseTime(std::string_view text, bool end) {
    if (text.size() != 5 || text[2] != ':') return -1;
    for (std::size_t i : {0U, 1U, 3U, 4U}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (minutes > 59) return -1;
    if (hours == 24 && minutes == 0 && end) return kDayMinutes;
    if (hours > 23) return -1;
    return hours * 60 + minutes;
}

std::string TimeText(int minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

const std::vector<ChatRange>* RangesOf(const ChatHours& hours, int day) {
    if (hours.days.at(static_cast<std::size_t>(day))) return &*hours.days.at(static_cast<std::size_t>(day));
    if (hours.daily) return &*hours.daily;
    return nullptr;
}

}  // namespace

std::string ParseChatRanges(std::string_view text, std::vector<ChatRange>& ranges) {
    ranges.clear();
    text = Trimmed(text, kWhiteSpace);
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma), kWhiteSpace);
        text = comma == std::string_view::npos ? std::string_view()
                                               : Trimmed(text.substr(comma + 1), kWhiteSpace);
        const std::size_t dash = item.find('-');
        const int from = dash == std::string_view::npos
                             ? -1
                             : ParseTime(Trimmed(item.substr(0, dash), kWhiteSpace), false);
        const int to = dash == std::string_view::npos
                           ? -1
                           : ParseTime(Trimmed(item.substr(dash + 1), kWhiteSpace), true);
        if (from < 0 || to < 0)
            return "expected HH:MM-HH:MM (00:00 to 24:00), not \"" + std::string(item) + "\"";
        if (from == to) return "the range " + std::string(item) + " is empty";
        ranges.push_back(ChatRange{from, to});
    }
    return {};
}

std::string CheckChatRanges(std::string_view text) {
    std::vector<ChatRange> ranges;
    return ParseChatRanges(text, ranges);
}

ChatHours ChatHoursOf(const std::map<std::string, std::string>& texts) {
    ChatHours hours;
    for (const auto& [day, text] : texts) {
        std::vector<ChatRange> ranges;
        if (!ParseChatRanges(text, ranges).empty()) continue;
        if (day == "daily") hours.daily = ranges;
        for (std::size_t i = 0; i < hours.days.size(); ++i) {
            if (day == kDayNames[i]) hours.days.at(i) = ranges;
        }
    }
    return hours;
}

WeekMinute LocalWeekMinute(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    // tm_wday counts from Sunday; the week here starts on Monday.
    return WeekMinute{(local.tm_wday + 6) % 7, local.tm_hour * 60 + local.tm_min};
}

bool AlwaysThere(const ChatHours& hours) {
    if (hours.daily) return false;
    for (const auto& day : hours.days) {
        if (day) return false;
    }
    return true;
}

bool WithinHours(const ChatHours& hours, WeekMinute now) {
    if (AlwaysThere(hours)) return true;
    if (const auto* today = RangesOf(hours, now.day)) {
        for (const ChatRange& range : *today) {
            const bool crosses = range.to <= range.from;
            if (now.minute >= range.from && (crosses || now.minute < range.to)) return true;
        }
    }
    // Yesterday's ranges that ran past midnight.
    if (const auto* yesterday = RangesOf(hours, (now.day + 6) % 7)) {
        for (const ChatRange& range : *yesterday) {
            if (range.to <= range.from && now.minute < range.to) return true;
        }
    }
    return false;
}

std::string HoursText(const ChatHours& hours, int day) {
    std::string text;
    if (const auto* ranges = RangesOf(hours, day)) {
        for (const ChatRange& range : *ranges) {
            if (!text.empty()) text += ", ";
            text += TimeText(range.from) + "-" + TimeText(range.to);
        }
    }
    return text;
}

}  // namespace frundak::console

namespace frundak::console {

std::string AwayText(const ChatHours& hours, int day) {
    std::string text = "The sysop is not available now.";
    if (!AlwaysThere(hours)) {
        const std::string today = HoursText(hours, day);
        text += today.empty() ? " No chat hours today." : " Chat hours today: " + today + ".";
    }
    constexpr std::size_t kWidest = 79;
    if (text.size() > kWidest) text = text.substr(0, kWidest - 3) + "...";
    return text;
}

}  // namespace frundak::console
