// The chat hours from the sysop's text to an answer: the edges of a range, ranges across midnight, a
// day's list over the daily one, and what is refused.
#include "codec/chat_hours.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

constexpr int kMonday = 0;
constexpr int kFriday = 4;
constexpr int kSaturday = 5;
constexpr int kSunday = 6;

int At(int hours, int minutes) { return hours * 60 + minutes; }

TEST(ChatHours, AnswerAtTheEdgesOfRangesAndAcrossMidnight) {
    struct Case {
        std::map<std::string, std::string> texts;
        WeekMinute now;
        bool within;
    };
    const std::map<std::string, std::string> evening{{"daily", "18:00-22:30"}};
    const std::map<std::string, std::string> night{{"daily", "22:00-02:00"}};
    const std::map<std::string, std::string> weekend{
        {"daily", "18:00-20:00"}, {"saturday", "10:00-12:00, 23:00-01:00"}, {"sunday", ""}};
    const Case cases[] = {
        {{}, {kMonday, At(3, 0)}, true},  // nothing set: always
        {evening, {kMonday, At(17, 59)}, false},
        {evening, {kMonday, At(18, 0)}, true},  // the start is in
        {evening, {kMonday, At(22, 29)}, true},
        {evening, {kMonday, At(22, 30)}, false},  // the end is out
        {night, {kFriday, At(21, 59)}, false},
        {night, {kFriday, At(22, 0)}, true},
        {night, {kFriday, At(23, 59)}, true},
        {night, {kSaturday, At(0, 0)}, true},  // past midnight, on the next day
        {night, {kSaturday, At(1, 59)}, true},
        {night, {kSaturday, At(2, 0)}, false},
        {night, {kMonday, At(1, 0)}, true},  // Sunday night's range, across the week's end
        {weekend, {kFriday, At(19, 0)}, true},
        {weekend, {kSaturday, At(19, 0)}, false},  // Saturday's own list replaces daily
        {weekend, {kSaturday, At(11, 0)}, true},
        {weekend, {kSunday, At(0, 30)}, true},  // Saturday's late range runs into Sunday
        {weekend, {kSunday, At(1, 0)}, false},
        {weekend, {kSunday, At(19, 0)}, false},  // an empty day: no hours
        {weekend, {kMonday, At(0, 30)}, false},  // Sunday has nothing to run over
        {{{"daily", "00:00-24:00"}}, {kSunday, At(23, 59)}, true},
        {{{"monday", "09:00-10:00"}}, {kFriday, At(9, 30)}, false},  // only Monday has hours
        {{{"monday", "09:00-10:00"}}, {kMonday, At(9, 30)}, true},
    };
    for (const Case& c : cases) {
        const ChatHours hours = ChatHoursOf(c.texts);
        EXPECT_EQ(WithinHours(hours, c.now), c.within)
            << "day " << c.now.day << " " << c.now.minute / 60 << ":" << c.now.minute % 60;
    }
}

TEST(ChatHours, RefuseWhatIsNoRangeAndSayWhat) {
    struct Case {
        const char* text;
        const char* error;  // empty: good
    };
    const Case cases[] = {
        {"09:00-17:00", ""},
        {" 09:00 - 12:00 ,13:00-17:00 ", ""},
        {"", ""},
        {"23:00-24:00", ""},
        {"9:00-17:00", "expected HH:MM-HH:MM (00:00 to 24:00), not \"9:00-17:00\""},
        {"09:00", "not \"09:00\""},
        {"09:60-10:00", "not \"09:60-10:00\""},
        {"24:00-01:00", "not \"24:00-01:00\""},
        {"25:00-26:00", "not"},
        {"10:00-10:00", "the range 10:00-10:00 is empty"},
        {"09:00-10:00,", ""},
        {"09:00-10:00,,11:00-12:00", "not \"\""},
        {"ab:cd-ef:gh", "not"},
    };
    for (const Case& c : cases) {
        const std::string error = CheckChatRanges(c.text);
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.text;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
}

TEST(ChatHours, ShowADaysHoursAsTheCallerReadsThem) {
    const ChatHours hours =
        ChatHoursOf({{"daily", "18:00-22:00"}, {"saturday", "10:00-12:00,23:00-01:00"}, {"sunday", ""}});
    EXPECT_EQ(HoursText(hours, kMonday), "18:00-22:00");
    EXPECT_EQ(HoursText(hours, kSaturday), "10:00-12:00, 23:00-01:00");
    EXPECT_EQ(HoursText(hours, kSunday), "");
    EXPECT_FALSE(AlwaysThere(hours));
    EXPECT_TRUE(AlwaysThere(ChatHoursOf({})));
    EXPECT_EQ(AwayText(hours, kMonday), "The sysop is not available now. Chat hours today: 18:00-22:00.");
    EXPECT_EQ(AwayText(hours, kSunday), "The sysop is not available now. No chat hours today.");
    EXPECT_EQ(AwayText(ChatHoursOf({}), kSunday), "The sysop is not available now.");
    const ChatHours many =
        ChatHoursOf({{"daily", "01:00-02:00,03:00-04:00,05:00-06:00,07:00-08:00,09:00-10:00"}});
    EXPECT_EQ(AwayText(many, kMonday).size(), 79u);
}

// The wall clock's moment as the week's day and minute in local time: each day of one week, from
// Monday 1 January 2024, at 12:34, whatever the time zone.
TEST(ChatHours, TakeTheDayOfTheWeekAndTheMinuteFromTheLocalTime) {
    for (int day = 0; day < 7; ++day) {
        std::tm local{};
        local.tm_year = 2024 - 1900;
        local.tm_mday = 1 + day;
        local.tm_hour = 12;
        local.tm_min = 34;
        local.tm_isdst = -1;
        const WeekMinute minute = LocalWeekMinute(std::mktime(&local));
        EXPECT_EQ(minute.day, day) << "1 January 2024 + " << day;
        EXPECT_EQ(minute.minute, At(12, 34));
    }
}

}  // namespace
}  // namespace frundak::console
