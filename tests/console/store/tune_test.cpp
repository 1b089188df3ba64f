// The tune format: notes of frequency and length, comments, and errors that name the line.
#include "store/tune.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace frundak::console {
namespace {

TEST(TuneFormat, ReadsNotesAndRestsAndSkipsCommentsAndBlankLines) {
    const Tune tune = ParseTune("# page\n880 120\n\n0 60   # a rest\r\n  440\t250\n");
    EXPECT_EQ(tune.errorLine, 0);
    EXPECT_EQ(tune.notes, (std::vector<Note>{{880, 120}, {0, 60}, {440, 250}}));
}

TEST(TuneFormat, NamesTheFirstLineThatIsNoNote) {
    for (const char* bad : {"440", "440 0", "-1 100", "440 100 7", "la 100", "30000 10", "440 10001"}) {
        const Tune tune = ParseTune(std::string("880 120\n") + bad + "\n");
        EXPECT_EQ(tune.errorLine, 2) << bad;
        EXPECT_TRUE(tune.notes.empty()) << bad;
        EXPECT_NE(tune.error.find("frequency in Hz"), std::string::npos);
    }
}

TEST(TuneFile, IsFoundByItsNameInEitherLetterCaseButNeverByAPath) {
    const auto folder = std::filesystem::temp_directory_path() / ("frundak-tune-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "frundak.tune") << "440 10\n";
    EXPECT_EQ(FindTuneFile(folder.string(), "FRUNDAK"), (folder / "frundak.tune").string());
    EXPECT_EQ(FindTuneFile(folder.string(), "frundak"), (folder / "frundak.tune").string());
    EXPECT_EQ(FindTuneFile(folder.string(), "other"), std::nullopt);
    EXPECT_EQ(FindTuneFile(folder.string(), "../frundak"), std::nullopt);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace frundak::console
