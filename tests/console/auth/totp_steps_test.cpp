// The last TOTP step of each sysop: kept across a restart, never moved back, forgotten on request.
#include "auth/totp_steps.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace frundak::console::auth {
namespace {

using e2e::TempFolder;

TEST(TotpSteps, KeepTheLatestStepOfEachSysopByNameInAnyCase) {
    TempFolder folder{"frundak-auth"};
    const std::string path = TotpStepsPath(folder.String());
    EXPECT_TRUE(LoadTotpSteps(path).steps.empty());
    ASSERT_EQ(RecordTotpStep(path, "Ann", 100), "");
    ASSERT_EQ(RecordTotpStep(path, "bob", 7), "");
    ASSERT_EQ(RecordTotpStep(path, "ANN", 99), "");  // never back
    ASSERT_EQ(RecordTotpStep(path, "ann", 101), "");
    TotpStepsRead read = LoadTotpSteps(path);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.steps, (TotpSteps{{"ann", 101}, {"bob", 7}}));
    ASSERT_EQ(ForgetTotpStep(path, "Bob"), "");
    EXPECT_EQ(LoadTotpSteps(path).steps, (TotpSteps{{"ann", 101}}));
    EXPECT_EQ(e2e::ModeOf(path), 0600u);
}

TEST(TotpSteps, NameALineThatIsNotNameAndStepAndAFileOthersMayChange) {
    EXPECT_EQ(ParseTotpSteps("ann 5\nbob\n", "steps").error, "steps line 2: expected NAME STEP");
    EXPECT_EQ(ParseTotpSteps("ann five\n", "steps").error, "steps line 1: expected NAME STEP");
    EXPECT_EQ(ParseTotpSteps("ann 5 6\n", "steps").error, "steps line 1: expected NAME STEP");
    EXPECT_EQ(ParseTotpSteps("\nann 55\n", "steps").steps, (TotpSteps{{"ann", 55}}));
    TempFolder folder{"frundak-auth"};
    const std::string path = folder.Write(kTotpStepsFile, "ann 5\n", 0666);
    EXPECT_EQ(LoadTotpSteps(path).error, path + ": is writable by others; make it 0644");
    // A step is not kept over a file that is refused: it stays as it was.
    EXPECT_NE(RecordTotpStep(path, "ann", 6), "");
    EXPECT_EQ(e2e::ReadFile(path), "ann 5\n");
}

}  // namespace
}  // namespace frundak::console::auth
