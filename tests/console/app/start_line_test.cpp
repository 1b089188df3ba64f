// The board's line in the log as it starts: every way in, whether systemd passed its socket, the
// proxy, the chat hours and the transcripts.
#include "app/start_line.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

// The whole line is compared, so any change of wording or order shows. The three boards are one
// with nothing extra, one with everything on, and one in between.
TEST(BoardStartLine, SaysWhatIsOnAndWhereTheSocketsCameFrom) {
    struct Case {
        BoardStart start;
        const char* line;
    };
    // An empty SSH or web address prints as off, and an empty proxy as "(no proxy)". The sockets
    // are listed only where systemd passed them: the third board has web callers, yet just telnet
    // is named. No chat hours at all means always, while a day with empty hours prints as none.
    // The days go in as sunday, daily, friday and come out as daily, friday, sunday.
    const Case cases[] = {
        {{"/p/frundak.so", "/c", "127.0.0.1:2323", false, "", false, false, "", false, "", 4, {}, false},
         "Board started with /p/frundak.so and /c on 127.0.0.1:2323, SSH off, web off, 4 nodes; sockets "
         "opened "
         "by the board; chat hours: always; transcripts off"},
        {{"/p/frundak.so",
          "/c",
          "0.0.0.0:2323",
          true,
          "0.0.0.0:2222",
          true,
          true,
          "127.0.0.1:8080",
          true,
          "127.0.0.1",
          8,
          {{"sunday", ""}, {"daily", "18:00-23:00"}, {"friday", "18:00-01:00, 07:00-08:00"}},
          true},
         "Board started with /p/frundak.so and /c on 0.0.0.0:2323, SSH on 0.0.0.0:2222 (with the legacy "
         "algorithms), web callers on 127.0.0.1:8080 behind the proxy 127.0.0.1, 8 nodes; sockets from "
         "systemd: "
         "telnet, SSH, web; chat hours: daily 18:00-23:00, friday 18:00-01:00, 07:00-08:00, sunday none; "
         "transcripts on"},
        {{"/p/frundak.so",
          "/c",
          "0.0.0.0:2323",
          true,
          "",
          false,
          false,
          "127.0.0.1:8080",
          false,
          "",
          1,
          {},
          false},
         "Board started with /p/frundak.so and /c on 0.0.0.0:2323, SSH off, web callers on 127.0.0.1:8080 "
         "(no "
         "proxy), 1 nodes; sockets from systemd: telnet; chat hours: always; transcripts off"},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardStartLine(c.start), c.line);
}

}  // namespace
}  // namespace frundak::console
