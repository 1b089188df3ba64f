// A page's answer by the chat hours as the node gives it: the moment comes from the node's clock, so
// each day of the week is reached, with no console having said the sysop is available or away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>

#include "app/node_setup.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

constexpr const char* kDays[] = {"monday", "tuesday",  "wednesday", "thursday",
                                 "friday", "saturday", "sunday"};

// Noon of the day-th day of the week of Monday 1 January 2024, local time.
std::time_t NoonOf(int day) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mday = 1 + day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(AwayNotice, AnswersAPageByTheHoursOfTheDayTheClockSays) {
    const e2e::TempFolder folder("frundak-away");
    {
        const LinkSysop sysop(folder.String(), 1, [](std::string_view) {});
        for (int day = 0; day < 7; ++day) {
            SCOPED_TRACE(kDays[day]);
            HostOptions options;
            options.hours = {{kDays[day], "11:00-13:00"}};  // that day only
            for (int page = 0; page < 7; ++page) {
                const std::string said = AwayNoticeFor(options, sysop, [page] { return NoonOf(page); })();
                EXPECT_EQ(said, page == day ? "" : "The sysop is not available now. No chat hours today.")
                    << "a page on " << kDays[page];
            }
        }
    }
}

}  // namespace
}  // namespace frundak::console
