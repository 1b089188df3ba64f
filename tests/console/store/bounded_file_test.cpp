// Text files read safely: regular files only, a bound on the size, the three kinds of line end.
#include "store/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;

TEST(BoundedFile, ReadsARegularFileAndTellsAMissingOneFromARefusedOne) {
    TempFolder folder;
    const std::string path = folder.Write("a.txt", "hello\n").string();
    const BoundedFile file = ReadBoundedFile(path, 100, OverBound::Refuse);
    EXPECT_EQ(file.status, BoundedFile::Status::Read);
    EXPECT_EQ(file.bytes, "hello\n");
    EXPECT_EQ(ReadBoundedFile(folder.String() + "/none.txt", 100, OverBound::Refuse).status,
              BoundedFile::Status::Missing);
    const BoundedFile folderItself = ReadBoundedFile(folder.String(), 100, OverBound::Refuse);
    EXPECT_EQ(folderItself.status, BoundedFile::Status::Refused);
    EXPECT_EQ(folderItself.error, folder.String() + ": is no regular file");
}

TEST(BoundedFile, RefusesAFifoWithoutWaitingAndADeviceWithoutReadingIt) {
    TempFolder folder;
    const std::string fifo = folder.String() + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder.String() + "/zero.ini";
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const std::string& path : {fifo, zero}) {
        const BoundedFile file = ReadBoundedFile(path, 1 << 20, OverBound::Refuse);
        EXPECT_EQ(file.status, BoundedFile::Status::Refused) << path;
        EXPECT_EQ(file.error, path + ": is no regular file");
        EXPECT_TRUE(file.bytes.empty());
    }
}

TEST(BoundedFile, RefusesOrCutsAFileLongerThanTheBound) {
    TempFolder folder;
    const std::string path = folder.Write("long.txt", "0123456789A").string();
    const BoundedFile refused = ReadBoundedFile(path, 10, OverBound::Refuse);
    EXPECT_EQ(refused.status, BoundedFile::Status::Refused);
    EXPECT_EQ(refused.error, path + ": is longer than 10 bytes");
    const BoundedFile cut = ReadBoundedFile(path, 10, OverBound::Cut);
    EXPECT_EQ(cut.status, BoundedFile::Status::Read);
    EXPECT_EQ(cut.bytes, "0123456789");
    EXPECT_TRUE(cut.cut);
    EXPECT_FALSE(ReadBoundedFile(path, 11, OverBound::Refuse).cut);
}

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string_view> lines;
};
// Its name in the test's name, the same in every build (never the case's bytes).
void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

class TextLinesGolden : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TextLinesGolden, EndsALineAtCrLfOrCrLf) { EXPECT_EQ(TextLines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Cases, TextLinesGolden,
                         ::testing::Values(LinesCase{"Unix", "a\nb\n", {"a", "b"}},
                                           LinesCase{"Dos", "a\r\nb\r\n", {"a", "b"}},
                                           LinesCase{"OldMac", "a\rb\r", {"a", "b"}},
                                           LinesCase{"Mixed", "a\r\n\rb\n\nc", {"a", "", "b", "", "c"}},
                                           LinesCase{"LfCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                                           LinesCase{"Empty", "", {}}),
                         [](const auto& param) { return std::string(param.param.name); });

// A format that ends its lines with LF (the sysops file, authorized_keys): a CR before the LF is the
// line end's, a lone CR stays in its line.
TEST(TextLines, EndsALineAtLfAloneWhereTheFormatSaysSo) {
    EXPECT_EQ(TextLines("a\r\nb\rc\n\nd\r", LineEnds::LineFeed),
              (std::vector<std::string_view>{"a", "b\rc", "", "d"}));
    EXPECT_TRUE(TextLines("", LineEnds::LineFeed).empty());
}

}  // namespace
}  // namespace frundak::console
