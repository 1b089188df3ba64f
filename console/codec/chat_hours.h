// The sysop's chat hours: when a page may ring. Text in (the sysop's HH:MM-HH:MM lists), a moment in,
// an answer out; nothing here reads a clock (the node passes the wall clock's time in).
//
// A day has a list of ranges; a range starts on its day and may run past midnight into the next one
// (22:00-02:00), its end not included. A day's own list replaces the daily one; a day with an empty
// list has no hours; with no list at all the sysop is always there.
#pragma once

#include <array>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

struct ChatRange {
    int from = 0;  // minutes after midnight, 0..1439
    int to = 0;    // 1..1440; not after from: the range runs into the next day
};

struct ChatHours {
    std::optional<std::vector<ChatRange>> daily;
    std::array<std::optional<std::vector<ChatRange>>, 7> days;  // Monday first
};

// The week's minute: the day (0 Monday .. 6 Sunday) and the minute of that day (0..1439).
struct WeekMinute {
    int day = 0;
    int minute = 0;
};

// "HH:MM-HH:MM, HH:MM-HH:MM" (spaces around the commas allowed; empty: no hours): an empty text when
// it is good, else what is wrong.
std::string ParseChatRanges(std::string_view text, std::vector<ChatRange>& ranges);
std::string CheckChatRanges(std::string_view text);

// From the days' texts (daily, monday .. sunday as keys; others ignored); the texts are checked first.
ChatHours ChatHoursOf(const std::map<std::string, std::string>& texts);

// The week's minute of a moment in the board's local time (the process's time zone).
WeekMinute LocalWeekMinute(std::time_t when);

bool AlwaysThere(const ChatHours& hours);
bool WithinHours(const ChatHours& hours, WeekMinute now);

// What a caller who pages outside the hours reads: that the sysop is not available now, with the
// day's hours (at most 79 characters).
std::string AwayText(const ChatHours& hours, int day);

// The day's hours as the caller reads them: "18:00-23:00, 07:00-08:00", or empty when it has none.
std::string HoursText(const ChatHours& hours, int day);

}  // namespace frundak::console
