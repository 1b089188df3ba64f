// board.ini: its keys as the board's options, the command line over them, the errors a sysop reads, and
// the sample that init writes; and the option table against the parser and the man pages.
#include "app/board_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/man_page.h"
#include "app/option_table.h"
#include "store/bounded_file.h"
#include "store/ini_store.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

TEST(BoardFile, TurnsEachKindOfKeyIntoItsOption) {
    const BoardFileOptions file = BoardFileToOptions(
        "; a comment\r\n"
        "[board]\n"
        "listen = 0.0.0.0:23\n"
        "nodes=8\n"
        "on_page = /usr/local/bin/page me\n"
        "follow = no\n"
        "[SSH]\n"
        "Legacy = yes\n"
        "[web]\n"
        "origin = https://bbs.example.org\n"
        "url = https://bbs.example.org\n"
        "[hours]\n"
        "daily = 18:00-23:00\n"
        "sunday =\n"
        "[chat]\n"
        "transcripts = no\n"
        "[push]\n"
        "contact = mailto:sysop@bbs.example.org\n",
        "board.ini");
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.args, (std::vector<std::string>{
                             "--listen=0.0.0.0:23", "--nodes=8", "--on-page=/usr/local/bin/page me",
                             "--no-follow", "--ssh-legacy", "--web-origin=https://bbs.example.org",
                             "--web-url=https://bbs.example.org", "--hours=daily=18:00-23:00",
                             "--hours=sunday=", "--push-contact=mailto:sysop@bbs.example.org"}));
}

TEST(BoardFile, NamesTheFileTheLineAndTheKeyOfWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[board]\nnodes = 8\nnodse = 9\n", "b.ini line 3: [board] nodse: no such key"},
        {"[boards]\nnodes = 8\n", "b.ini line 2: [boards] nodes: no such section"},
        {"nodes = 8\n", "b.ini line 1: nodes: a key before any [section]"},
        {"[board]\n\nnodes = 3000\n", "b.ini line 3: [board] nodes = 3000: expected a number from 1 to 1000"},
        {"[board]\nlisten = here\n", "b.ini line 2: [board] listen = here: expected ADDRESS:PORT"},
        {"[board]\nfollow = perhaps\n", "b.ini line 2: [board] follow = perhaps: expected yes or no"},
        {"[board]\ncharset = latin1\n",
         "b.ini line 2: [board] charset = latin1: expected auto, cp437 or utf8"},
        {"[hours]\nmonday = 9-17\n", "b.ini line 2: [hours] monday = 9-17: monday: expected HH:MM-HH:MM"},
        {"[push]\ncontact = sysop@bbs.example.org\n",
         "b.ini line 2: [push] contact = sysop@bbs.example.org: expected mailto:ADDRESS or an https: URL"},
        {"[web]\nurl = https://bbs.example.org/bbs\n",
         "b.ini line 2: [web] url = https://bbs.example.org/bbs: expected the board's address alone"},
        {"[board]\njust words\n", "b.ini line 2: expected [SECTION] or KEY = VALUE"},
        {"[board]\nnodes = 8\0\n", "b.ini: holds a NUL byte"},
    };
    for (const Case& c : cases) {
        const bool nul = std::string_view(c.error).find("NUL") != std::string_view::npos;
        const std::string text(c.text, std::string_view(c.text).size() + (nul ? 2 : 0));
        const BoardFileOptions file = BoardFileToOptions(text, "b.ini");
        EXPECT_EQ(file.error.rfind(c.error, 0), 0u) << c.text << "\n -> " << file.error;
        EXPECT_TRUE(file.args.empty());
    }
}

// inih's switches belong to the whole process: board.ini reads the same whether the plug-in's file was
// read before it or not, and the plug-in's file the same after board.ini.
TEST(BoardFile, ReadsTheSameWhicheverFileTheProcessReadBefore) {
    const auto plugin = [] { return IniValue(ParseIni("reason=Why ; tell me\n"), "reason", 75); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "board.ini first" : "after the plug-in's file");
        if (round == 1) {
            EXPECT_EQ(plugin(), "Why ; tell me");
        }
        const BoardFileOptions comment = BoardFileToOptions("[board]\nnodes = 3 ; three\n", "b.ini");
        EXPECT_EQ(comment.error, "");
        EXPECT_EQ(comment.args, std::vector<std::string>{"--nodes=3"});
        const BoardFileOptions indented = BoardFileToOptions("[board]\nnodes = 3\n  4\n", "b.ini");
        EXPECT_EQ(indented.error, "b.ini line 3: expected [SECTION] or KEY = VALUE");
        EXPECT_EQ(plugin(), "Why ; tell me");
    }
}

struct BoardSettingsTest : ::testing::Test {
    const e2e::TempFolder scratch{"frundak-settings"};
    const fs::path folder = scratch.Path();
    BoardSettingsTest() { fs::create_directory(folder / "config"); }
    void Write(const std::string& text) const { std::ofstream(folder / "config" / kBoardFile) << text; }
    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        std::vector<std::string> args{"--config", (folder / "config").string(), "--data",
                                      (folder / "data").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_F(BoardSettingsTest, TheCommandLineWinsOverTheFileAndTheFileOverTheDefaults) {
    Write(
        "[board]\nnodes = 8\nlisten = 0.0.0.0:2424\nidle = 60\n[hours]\ndaily = "
        "18:00-23:00\n[chat]\ntranscripts = yes\n");
    HostOptions options;
    ASSERT_EQ(LoadBoardSettings(Args({"--nodes", "3", "--hours", "daily=08:00-09:00"}), options), "");
    EXPECT_EQ(options.nodes, 3);
    EXPECT_EQ(options.listenAddress, "0.0.0.0");
    EXPECT_EQ(options.listenPort, 2424);
    EXPECT_EQ(options.idle, 60);
    EXPECT_EQ(options.idleLogin, 120);
    EXPECT_EQ(options.hours.at("daily"), "08:00-09:00");
    EXPECT_TRUE(options.transcripts);
    EXPECT_EQ(options.configFolder, (folder / "config").string());

    // Read again (as for new calls), the file's change is taken; the command line still wins.
    Write("[board]\nnodes = 9\nidle = 30\n");
    ASSERT_EQ(LoadBoardSettings(options.arguments, options), "");
    EXPECT_EQ(options.nodes, 3);
    EXPECT_EQ(options.idle, 30);
    EXPECT_EQ(options.listenPort, 2323);
}

TEST_F(BoardSettingsTest, ABadFileStopsTheBoardAndLeavesTheSettingsAsTheyWere) {
    HostOptions options;
    ASSERT_EQ(LoadBoardSettings(Args(), options), "");  // no file: the defaults
    EXPECT_EQ(options.nodes, 4);
    Write("[board]\nnodes = many\n");
    const std::string error = LoadBoardSettings(Args(), options);
    EXPECT_EQ(error, (folder / "config" / kBoardFile).string() +
                         " line 2: [board] nodes = many: expected a number from 1 to 1000, not \"many\"");
    EXPECT_EQ(options.nodes, 4);
    Write("[board]\nnodes = 8\n");
    fs::permissions(folder / "config" / kBoardFile, fs::perms::others_write, fs::perm_options::add);
    EXPECT_NE(LoadBoardSettings(Args(), options).find("board.ini: is writable by others"), std::string::npos);
    EXPECT_EQ(options.nodes, 4);
    fs::remove(folder / "config" / kBoardFile);
    fs::create_directory(folder / "config" / kBoardFile);
    EXPECT_NE(LoadBoardSettings(Args(), options).find("no regular file"), std::string::npos);
}

TEST(BoardFileSample, ExplainsEveryKeyAndSetsNothing) {
    const BoundedFile sample =
        ReadBoundedFile(std::string(FRUNDAK_SAMPLE_CONFIG) + "/" + kBoardFile, 1 << 20, OverBound::Refuse);
    ASSERT_EQ(sample.status, BoundedFile::Status::Read);
    const BoardFileOptions file = BoardFileToOptions(sample.bytes, kBoardFile);
    EXPECT_EQ(file.error, "");
    EXPECT_TRUE(file.args.empty());
    for (const FileKey& key : BoardFileKeys()) {
        const std::size_t section = sample.bytes.find("[" + std::string(key.section) + "]\n");
        ASSERT_NE(section, std::string::npos) << key.section;
        const std::size_t next = sample.bytes.find("\n[", section + 1);
        const std::size_t at = sample.bytes.find("\n;" + std::string(key.key) + " =", section);
        EXPECT_TRUE(at != std::string::npos && at < next) << key.section << " " << key.key;
    }
}

TEST(OptionTable, EveryOptionIsTheParsersAndEveryKeyNamesOne) {
    for (const OptionInfo& option : BoardOptions()) {
        const ParsedOptions parsed = ParseOptions({std::string(option.name)});
        EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << option.name;
        std::string inPage = "\\fB";
        for (const char c : option.name) inPage += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(HostManPage().find(inPage + "\\fR"), std::string::npos) << option.name;
    }
    for (const FileKey& key : BoardFileKeys()) {
        const auto options = BoardOptions();
        EXPECT_TRUE(std::any_of(options.begin(), options.end(), [&](const OptionInfo& o) {
            return o.name == key.option;
        })) << key.key;
        EXPECT_NE(ConfigManPage().find("\\fB" + std::string(key.key) + "\\fR = "), std::string::npos)
            << key.key;
    }
}

}  // namespace
}  // namespace frundak::console
