// The host log's lines: the level as a word and the node that wrote it, in the file and the journal.
#include "node/host_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"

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
    const e2e::TempFolder folder("frundak-log");
    const std::string path = (folder.Path() / "frundak-host.log").string();
    {
        HostLog log(path);
        log.SetSource("node 2");
        log.Write(kLogNote, "before");
        std::filesystem::rename(path, path + ".1");
        ASSERT_TRUE(log.Reopen());
        log.Write(kLogNote, "after");
    }
    const std::string old = e2e::ReadFile(path + ".1");
    const std::string now = e2e::ReadFile(path);
    EXPECT_NE(old.find("[info] node 2: before"), std::string::npos) << old;
    EXPECT_EQ(old.find("after"), std::string::npos) << old;
    EXPECT_NE(now.find("[info] node 2: after"), std::string::npos) << now;
}

}  // namespace
}  // namespace frundak::console
