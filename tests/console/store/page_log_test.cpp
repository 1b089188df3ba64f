// The pages file: lines written and read back, a full disk, the run folder's file among the data
// folder's, the last pages of a long file, and nodes appending at once.
#include "store/page_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;

// The 3 and the address are the same for each page made here; they come out as the second and the
// fifth column of a line.
PageRecord Page(int64_t when, std::string caller, PageOutcome outcome = PageOutcome::NotAnswered,
                std::string reason = "printer on fire") {
    return PageRecord{when, 3, outcome, std::move(caller), "127.0.0.1", std::move(reason)};
}

TEST(PageLine, ReadsBackEveryOutcomeAndKeepsTheTextsAsTyped) {
    const PageOutcome outcomes[] = {PageOutcome::Taken,        PageOutcome::Refused,
                                    PageOutcome::NotAnswered,  PageOutcome::OutsideHours,
                                    PageOutcome::CallerGaveUp, PageOutcome::LineDropped,
                                    PageOutcome::OverLimit};
    for (PageOutcome outcome : outcomes) {
        // 1777662843 is 2026-05-01T19:14:03Z, the time in the literal line below. The reason holds
        // a byte above 0x7F, a semicolon and quotes, which must all pass unescaped.
        const PageRecord page = Page(1777662843, "J\x94rg", outcome, "caf\x82 ; \"why\"");
        const std::string line = FormatPageLine(page);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.back(), '\n');
        // The parser takes a line without its end, so the '\n' checked just above is cut off
        // first.
        EXPECT_EQ(ParsePageLine(std::string_view(line).substr(0, line.size() - 1)), page);
    }
    EXPECT_EQ(FormatPageLine(Page(1777662843, "Ann")),
              "2026-05-01T19:14:03Z\t3\tnot-answered\tAnn\t127.0.0.1\tprinter on fire\n");
}

TEST(PageLine, MakesTabsAndLineEndsBlanksAndCutsOverlongTexts) {
    // A tab parts the columns and a line end parts the pages, so either one inside a text would
    // break the format. Each becomes a blank, and overlong texts are cut: 50 letters of the name
    // to 35, 100 of the address to 64.
    PageRecord page = Page(0, std::string(50, 'n'), PageOutcome::Taken, "one\ttwo\nthree\rfour");
    page.address = std::string(100, '1');
    const std::string line = FormatPageLine(page);
    // The one line end left is the line's own.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    const auto back = ParsePageLine(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reason, "one two three four");
    EXPECT_EQ(back->caller, std::string(35, 'n'));
    EXPECT_EQ(back->address.size(), 64u);
}

// In order: nothing at all, a comment, five columns for six, a time without its T and Z, a month
// 13, a number that is none, and an outcome with an unknown name.
TEST(PageLine, PassesOverWhatIsNoPageLine) {
    for (const char* line :
         {"", "# a comment", "2026-05-01T19:14:03Z\t3\ttaken\tAnn\t127.0.0.1",
          "2026-05-01 19:14:03\t3\ttaken\tAnn\t1.2.3.4\tr", "2026-13-01T19:14:03Z\t3\ttaken\tA\tB\tr",
          "2026-05-01T19:14:03Z\tx\ttaken\tAnn\t1.2.3.4\tr",
          "2026-05-01T19:14:03Z\t3\tdancing\tAnn\t1.2.3.4\tr"}) {
        EXPECT_EQ(ParsePageLine(line), std::nullopt) << line;
    }
}

TEST(PageFiles, GoToTheRunFolderWhenTheDataFolderTakesNothingAndAreReadTogetherInTime) {
    TempFolder data;
    TempFolder run;
    const std::vector<std::string> files = PageLogFiles(data.String(), run.String());
    ASSERT_EQ(files, (std::vector<std::string>{data.String() + "/pages.txt", run.String() + "/pages.txt"}));
    // One folder in both roles gives one file, not the same file twice.
    EXPECT_EQ(PageLogFiles(data.String(), data.String()).size(), 1u);

    EXPECT_EQ(KeepPage(Page(100, "Ann"), files), files[0]);
    // /dev/full answers every write with "no space left", as a full disk does.
    EXPECT_EQ(KeepPage(Page(200, "Bob"), {"/dev/full", files[1]}), files[1]);
    // The data folder's file takes pages again, though the page before went to the other file.
    EXPECT_EQ(KeepPage(Page(300, "Cy"), files), files[0]);
    EXPECT_EQ(KeepPage(Page(400, "Di"), {data.String() + "/no such folder/pages.txt", "/dev/full"}),
              std::nullopt);

    // The data folder's file now holds the times 100 and 300, the run folder's 200, so Ann, Bob,
    // Cy comes out only when the two are merged by time. Di was kept nowhere and is not among
    // them.
    const PageList all = RecentPages(data.String(), run.String(), kAllPages);
    EXPECT_EQ(all.error, "");
    ASSERT_EQ(all.pages.size(), 3u);
    EXPECT_EQ(all.pages[0].caller, "Ann");
    EXPECT_EQ(all.pages[1].caller, "Bob");
    EXPECT_EQ(all.pages[2].caller, "Cy");
    // A limit keeps the newest pages, still oldest first: Bob and Cy.
    const PageList last = RecentPages(data.String(), run.String(), 2);
    ASSERT_EQ(last.pages.size(), 2u);
    EXPECT_EQ(last.pages[0].caller, "Bob");
    // A file that does not exist yet counts as no pages, not as an error.
    EXPECT_EQ(RecentPages(data.String() + "/missing", "", 5).pages.size(), 0u);
    EXPECT_EQ(RecentPages(data.String() + "/missing", "", 5).error, "");
}

TEST(PageFiles, ReadOnlyTheEndOfALongFileAndLeaveOutALineCutShort) {
    TempFolder data;
    const std::string path = PageLogPath(data.String());
    {
        std::ofstream file(path, std::ios::binary);
        // Numbered names show which lines were read: the last three whole ones must be 4997 to
        // 4999.
        for (int i = 0; i < 5000; ++i) file << FormatPageLine(Page(1000 + i, "caller" + std::to_string(i)));
        file << "2026-05-01T19:14:03Z\t3\ttaken\tHalf";  // a line still being written
    }
    const PageList last = ReadPages({path}, 3);
    ASSERT_EQ(last.pages.size(), 3u);
    EXPECT_EQ(last.pages[0].caller, "caller4997");
    EXPECT_EQ(last.pages[2].caller, "caller4999");
    EXPECT_EQ(ReadPages({path}).pages.size(), 5000u);
}

TEST(PageFiles, SayWhenAFileIsThereButNoFileToRead) {
    TempFolder data;
    // A folder under the file's name exists but can be neither read nor appended to as a file.
    std::filesystem::create_directory(PageLogPath(data.String()));
    const PageList list = RecentPages(data.String(), "", 5);
    EXPECT_NE(list.error.find("pages.txt: is no regular file"), std::string::npos) << list.error;
    EXPECT_EQ(KeepPage(Page(1, "Ann"), {PageLogPath(data.String())}), std::nullopt);
}

TEST(PageFiles, TakeTheLinesOfNodesWritingAtOnceWhole) {
    TempFolder data;
    const std::string path = PageLogPath(data.String());
    constexpr int kWriters = 6;
    constexpr int kPagesEach = 150;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        // Each writer is a process of its own, as the nodes are, so they share the file and
        // nothing in memory.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool all = true;
            // KeepPage stands before "&& all", so a page that failed does not stop the later ones
            // from being written.
            for (int i = 0; i < kPagesEach; ++i)
                all = KeepPage(Page(i, "writer" + std::to_string(writer), PageOutcome::Taken,
                                    std::string(60, static_cast<char>('a' + writer))),
                               {path})
                          .has_value() &&
                      all;
            // The child leaves by _exit, or it would go on into the test program's own ending. Its
            // code tells the parent whether all its pages were kept.
            _exit(all ? 0 : 1);
        }
        writers.push_back(pid);
    }
    // The file is read only after the last writer has ended; 6 writers of 150 pages make 900
    // lines.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const PageList list = ReadPages({path});
    ASSERT_EQ(list.pages.size(), static_cast<std::size_t>(kWriters * kPagesEach))
        << e2e::ReadFile(path).substr(0, 500);
    for (const PageRecord& page : list.pages) {
        // The last digit of the name gives the letter, so "writer2" must have 60 times 'c'; a line
        // mixed from two writers would show here. This holds for up to ten writers, as only one
        // digit is looked at.
        ASSERT_EQ(page.reason, std::string(60, static_cast<char>('a' + (page.caller.back() - '0'))));
    }
}

}  // namespace
}  // namespace frundak::console
