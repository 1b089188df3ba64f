// What the package says of the program agrees with the program: the man pages, --help and the sample
// board.ini name the ports of the shipped units, the defaults and limits the program goes by, and the
// files by the names it gives them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/man_page.h"
#include "app/options.h"
#include "board/node_table.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::ReadFile;

// The port a shipped socket unit listens on.
std::string UnitPort(const std::string& unit) {
    const std::string text = ReadFile(std::string(FRUNDAK_PACKAGING_DIR) + "/" + unit);
    std::smatch found;
    EXPECT_TRUE(std::regex_search(text, found, std::regex("\nListenStream=([0-9]+)\n"))) << unit;
    return found.size() > 1 ? found[1].str() : "?";
}

TEST(ShippedWords, TheManPageNamesThePortsOfTheShippedUnits) {
    const std::string page = HostManPage();
    EXPECT_NE(page.find("listens on port " + UnitPort("frundak.socket") + " "), std::string::npos);
    EXPECT_NE(page.find("(port " + UnitPort("frundak-ssh.socket") + ")"), std::string::npos);
    EXPECT_NE(page.find("(port " + UnitPort("frundak-web.socket") + ")"), std::string::npos);
    EXPECT_NE(
        page.find("telnet " + std::string(kDefaultListenAddress) + " " + std::to_string(kDefaultListenPort)),
        std::string::npos);
}

TEST(ShippedWords, TheManPageNamesEveryFileByItsOwnNameAndEveryCommand) {
    const std::string page = HostManPage();
    for (const char* file :
         {"\n.I DATA/messages.db\n", "\n.I DATA/lockouts.db\n", "\n.I DATA/chats/\n", "\n.I DATA/pages.txt\n",
          "\n.I DATA/frundak\\-host.log\n", "\n.I DATA/frundak.dmp\n", "\n.I RUN/board.txt\n"})
        EXPECT_NE(page.find(file), std::string::npos) << file;
    for (const char* command : {"\n.B frundak-host chats\n", "\n.B frundak-host pages\n"})
        EXPECT_NE(page.find(command), std::string::npos) << command;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".I ", 0) == 0) {
            EXPECT_EQ(line.find('"'), std::string::npos) << line;
        }
    }
    EXPECT_EQ(page.find("telnet BBS"), std::string::npos);
    EXPECT_EQ(page.find("This text."), std::string::npos);  // --help says what it does
    EXPECT_NE(UsageText().find("--help               print the commands, the options"), std::string::npos);
    EXPECT_NE(ConfigManPage().find("SIGHUP"), std::string::npos);  // board.ini is read again
}

TEST(ShippedWords, TheSampleBoardIniGivesTheDefaultsAndLimitsOfTheProgram) {
    const std::string sample = ReadFile(std::string(FRUNDAK_SAMPLE_CONFIG) + "/board.ini");
    const HostOptions defaults;
    EXPECT_NE(sample.find("; Callers served at once, 1 to " + std::to_string(kMostNodes) + " "),
              std::string::npos);
    EXPECT_NE(sample.find("\n;nodes = " + std::to_string(defaults.nodes) + "\n"), std::string::npos);
    EXPECT_NE(sample.find("\n;listen = " + std::string(kDefaultListenAddress) + ":" +
                          std::to_string(kDefaultListenPort) + "\n"),
              std::string::npos);
    EXPECT_NE(sample.find("\n;idle_login = " + std::to_string(defaults.idleLogin) + "\n"), std::string::npos);
    EXPECT_NE(sample.find("\n;idle = " + std::to_string(defaults.idle) + "\n"), std::string::npos);
    EXPECT_NE(HostManPage().find("at most " + std::to_string(kMostNodes)), std::string::npos);
}

}  // namespace
}  // namespace frundak::console
