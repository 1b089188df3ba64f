// board.txt: what a board writes for its consoles and reads back, and where its callers connect in the
// words of every console.
#include "link_socket/board_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "temp_folder.h"

namespace frundak::console::link {
namespace {

namespace fs = std::filesystem;

TEST(BoardInfoFile, ReadsBackTheWaysInTheDataFolderTheChatHoursAndTheSkippedNodes) {
    const e2e::TempFolder run("frundak-board-info");
    BoardInfo written{"0.0.0.0:2323",
                      "0.0.0.0:2222",
                      "127.0.0.1:8080",
                      {{3, "node3.sock is in the way\nhere"}},
                      "/var/lib/frundak",
                      {{"daily", "18:00-23:00"}, {"friday", "18:00-01:00, 07:00-08:00"}, {"sunday", ""}},
                      "a plug-in that fails",
                      "Sysop logins: the address 192.0.2.7 is locked out\nuntil 21:30"};
    // An entry takes one line of the file, so a line break inside a text is written as a space:
    // "way\nhere" is read back as "way here".
    ASSERT_TRUE(WriteBoardInfo(run.String(), written));
    const std::optional<BoardInfo> read = ReadBoardInfo(run.String());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->listen, written.listen);
    EXPECT_EQ(read->ssh, written.ssh);
    EXPECT_EQ(read->web, written.web);
    EXPECT_EQ(read->dataFolder, written.dataFolder);
    // Sunday has empty hours and must come back as an entry of its own, not be left out as if the
    // day had not been named.
    EXPECT_EQ(read->hours, written.hours);
    ASSERT_EQ(read->skipped.size(), 1u);
    EXPECT_EQ(read->skipped[0].why, "node3.sock is in the way here");  // one line
    EXPECT_EQ(read->notice, "Sysop logins: the address 192.0.2.7 is locked out until 21:30");

    // Opening the stream empties the file first, so just the listen line is left. Entries that are
    // missing read as empty values and do not make the whole read fail.
    std::ofstream(run.String() + "/" + kBoardInfoFile) << "listen 127.0.0.1:2323\n";  // a board of before
    const std::optional<BoardInfo> older = ReadBoardInfo(run.String());
    ASSERT_TRUE(older);
    EXPECT_EQ(older->dataFolder, "");
    EXPECT_TRUE(older->hours.empty());
    RemoveBoardInfo(run.String());
    EXPECT_FALSE(ReadBoardInfo(run.String()));
}

TEST(BoardInfoWaysIn, NameTelnetAndTheCommandAloneOrEveryWayInWithTheirPorts) {
    struct Case {
        BoardInfo board;
        const char* text;
    };
    const Case cases[] = {
        {{"127.0.0.1:2323", "", "", {}, {}, {}, {}, {}}, "127.0.0.1:2323  (telnet 127.0.0.1 2323)"},
        {{"127.0.0.1:2323", "127.0.0.1:2222", "127.0.0.1:8080", {}, {}, {}, {}, {}},
         "127.0.0.1:2323 (telnet), ssh :2222, web :8080"},
        {{"0.0.0.0:23", "", "127.0.0.1:8080", {}, {}, {}, {}, {}}, "0.0.0.0:23 (telnet), web 127.0.0.1:8080"},
        {{"0.0.0.0:23", "0.0.0.0:22", "", {}, {}, {}, {}, {}}, "0.0.0.0:23 (telnet), ssh :22"},
    };
    for (const Case& c : cases) EXPECT_EQ(WaysInText(c.board), c.text);
}

}  // namespace
}  // namespace frundak::console::link
