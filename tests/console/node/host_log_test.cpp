// The host log's lines: the level as a word and the node that wrote it, in the file and the journal.
#include "node/host_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace frundak::console {
namespace {

TEST(HostLogLine, NamesTheLevelInWordsAndTheNodeThatWroteIt) {
    struct Case {
        int level;
        const char* source;
        const char* file;     // after the time stamp
        const char* journal;  // the whole journal line
    };
    const Case cases[] = {
        {kLogNote, "node 3", " [info] node 3: Call from Ann", "<6>node 3: Call from Ann"},
        {kLogError, "node 12", " [error] node 12: Call from Ann", "<3>node 12: Call from Ann"},
        {kLogWarning, "", " [warning] Call from Ann", "<4>Call from Ann"},
        {7, "", " [level 7] Call from Ann", "<6>Call from Ann"},
    };
    for (const Case& c : cases) {
        const std::string line = FormatLogLine(0, c.level, "Call from Ann", c.source);
        EXPECT_EQ(line.substr(19), c.file) << line;
        EXPECT_EQ(FormatJournalLine(c.level, "Call from Ann", c.source), c.journal);
    }
}

TEST(HostLogFile, ReopensByItsPathAfterTheFileWasMovedAway) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "frundak-log-test";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "frundak-host.log").string();
    std::filesystem::remove(path);
    {
        HostLog log(path);
        log.SetSource("node 2");
        log.Write(kLogNote, "before");
        std::filesystem::rename(path, path + ".1");
        ASSERT_TRUE(log.Reopen());
        log.Write(kLogNote, "after");
    }
    std::ifstream moved(path + ".1"), fresh(path);
    std::stringstream old, now;
    old << moved.rdbuf();
    now << fresh.rdbuf();
    EXPECT_NE(old.str().find("[info] node 2: before"), std::string::npos) << old.str();
    EXPECT_EQ(old.str().find("after"), std::string::npos) << old.str();
    EXPECT_NE(now.str().find("[info] node 2: after"), std::string::npos) << now.str();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace frundak::console
