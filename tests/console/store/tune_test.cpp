// The tune format: notes of frequency and length, comments, line ends, errors that name the line; tune
// files read only when they are regular files.
#include "store/tune.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_folder.h"

namespace frundak::console {
namespace {

TEST(TuneFormat, ReadsNotesAndRestsAndSkipsCommentsAndBlankLines) {
    const Tune tune = ParseTune("# page\n880 120\n\n0 60   # a rest\r\n  440\t250\n");
    EXPECT_EQ(tune.errorLine, 0);
    EXPECT_EQ(tune.notes, (std::vector<Note>{{880, 120}, {0, 60}, {440, 250}}));
}

TEST(TuneFormat, EndsLinesAtCrLfOrCrLf) {
    for (const char* end : {"\r", "\n", "\r\n"}) {
        const Tune tune = ParseTune(std::string("880 120") + end + "0 60" + end);
        EXPECT_EQ(tune.notes, (std::vector<Note>{{880, 120}, {0, 60}})) << ::testing::PrintToString(end);
    }
}

TEST(TuneFormat, NamesTheFirstLineThatIsNoNote) {
    for (const char* bad : {"440", "440 0", "-1 100", "440 100 7", "la 100", "30000 10", "440 10001"}) {
        const Tune tune = ParseTune(std::string("880 120\n") + bad + "\n");
        EXPECT_EQ(tune.errorLine, 2) << bad;
        EXPECT_TRUE(tune.notes.empty()) << bad;
        EXPECT_NE(tune.error.find("frequency in Hz"), std::string::npos);
    }
}

TEST(TuneFile, IsReadOnlyWhenItIsARegularFile) {
    e2e::TempFolder folder;
    EXPECT_EQ(ReadTune(folder.Write("page.tune", "440 10\r").string()).notes, (std::vector<Note>{{440, 10}}));
    const std::string fifo = folder.String() + "/fifo.tune";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Tune tune = ReadTune(fifo);
    EXPECT_TRUE(tune.notes.empty());
    EXPECT_EQ(tune.error, fifo + ": is no regular file");
}

TEST(TuneFile, IsFoundByItsNameInEitherLetterCaseButNeverByAPath) {
    const e2e::TempFolder scratch("frundak-tune");
    const std::filesystem::path& folder = scratch.Path();
    scratch.Write("frundak.tune", "440 10\n");
    EXPECT_EQ(FindTuneFile(folder.string(), "FRUNDAK"), (folder / "frundak.tune").string());
    EXPECT_EQ(FindTuneFile(folder.string(), "frundak"), (folder / "frundak.tune").string());
    EXPECT_EQ(FindTuneFile(folder.string(), "other"), std::nullopt);
    EXPECT_EQ(FindTuneFile(folder.string(), "../frundak"), std::nullopt);
}

}  // namespace
}  // namespace frundak::console
