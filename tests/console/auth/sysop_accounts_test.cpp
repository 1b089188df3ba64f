// The sysops file: read back as written, a damaged line named and never dropped, names compared without
// letter case.
#include "auth/sysop_accounts.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/password_hash.h"
#include "auth/totp.h"
#include "temp_folder.h"

namespace frundak::console::auth {
namespace {

using e2e::ModeOf;
using e2e::ReadFile;
using e2e::TempFolder;

// It only has to have the form of an argon2id hash, since no password is verified against it.
const std::string kHash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNoaGFzaA";

TEST(SysopsFile, ReadsBackWhatItWroteSecretsIncluded) {
    TempFolder folder{"frundak-auth"};
    SysopAccounts accounts;
    // One sysop without a TOTP secret and one with it: the empty third field has to survive the
    // round trip as well as a filled one.
    accounts.sysops.push_back({"Ann", HashPassword("ann's password", kCheapPasswordCost), {}});
    accounts.sysops.push_back({"bob.smith", kHash, NewTotpSecret()});
    const std::string path = SysopsFilePath(folder.String());
    ASSERT_EQ(SaveSysops(path, accounts), "");
    // The mode has to be 0600, because LoadSysops refuses a file that others may read.
    EXPECT_EQ(ModeOf(path), 0600u);
    const SysopsRead read = LoadSysops(path);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.accounts.sysops.size(), 2u);
    EXPECT_EQ(read.accounts.sysops[0].name, "Ann");
    EXPECT_TRUE(VerifyPassword(read.accounts.sysops[0].passwordHash, "ann's password"));
    EXPECT_EQ(read.accounts.sysops[0].totpSecret, "");
    EXPECT_EQ(read.accounts.sysops[1].totpSecret, accounts.sysops[1].totpSecret);
    EXPECT_EQ(ReadFile(path).find("ann's password"), std::string::npos);
}

TEST(SysopsFile, FindsAndRemovesANameInAnyLetterCase) {
    SysopAccounts accounts;
    accounts.sysops.push_back({"Ann", kHash, {}});
    ASSERT_NE(accounts.Find("aNN"), nullptr);
    // The search ignores letter case but gives back the entry with the name as it was first
    // written.
    EXPECT_EQ(accounts.Find("aNN")->name, "Ann");
    EXPECT_EQ(accounts.Find("Ann2"), nullptr);
    EXPECT_FALSE(accounts.Remove("bob"));
    EXPECT_TRUE(accounts.Remove("ANN"));
    EXPECT_TRUE(accounts.sysops.empty());
}

TEST(SysopsFile, SkipsCommentsAndBlankLinesAndTakesCrLf) {
    // The carriage return comes after the last colon, so if it were kept it would land in the TOTP
    // field and make the line faulty. The commented line would be an error too if it were parsed,
    // as x is no hash.
    const SysopsRead read = ParseSysops("# sysops\n\n  \r\nann:" + kHash + ":\r\n# bob:x:\n", "sysops");
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.accounts.sysops.size(), 1u);
    EXPECT_EQ(read.accounts.sysops[0].passwordHash, kHash);
}

TEST(SysopsFile, NamesTheLineThatIsDamagedAndTakesNoSysopFromTheFile) {
    struct Case {
        std::string line;
        const char* error;
    };
    // A line has exactly two colons, even without a secret, so one fewer and one more are both
    // refused. MZXW6 is proper base32, but its 5 * 5 = 25 bits give only 3 bytes where 16 are
    // wanted. ANN clashes with the ann of the line before it.
    const Case cases[] = {
        {"bob:" + kHash, "expected NAME:PASSWORD-HASH:TOTP-SECRET"},
        {"bob:" + kHash + "::", "expected NAME:PASSWORD-HASH:TOTP-SECRET"},
        {"bob:hunter2:", "the password hash is not an argon2id hash"},
        {":" + kHash + ":", "the sysop's name is empty"},
        {"ann smith:" + kHash + ":",
         "a sysop's name is ASCII letters, digits, '.', '_' and '-', starting with a "
         "letter or digit"},
        {"bob:" + kHash + ":MZXW6", "the TOTP secret is not base32 of 16 bytes or more"},
        {"bob:" + kHash + ":not base32!", "the TOTP secret is not base32 of 16 bytes or more"},
        {"ANN:" + kHash + ":", "the sysop ANN is named twice"},
    };
    for (const Case& item : cases) {
        const SysopsRead read = ParseSysops("ann:" + kHash + ":\n" + item.line + "\n", "/etc/frundak/sysops");
        EXPECT_EQ(read.error, std::string("/etc/frundak/sysops line 2: ") + item.error) << item.line;
        // Even the good first line is dropped. A caller gets the whole list or none of it and
        // cannot go on with some sysops silently gone.
        EXPECT_TRUE(read.accounts.sysops.empty()) << item.line;
    }
}

TEST(SysopNames, AreUpTo32LettersDigitsDotsUnderscoresAndHyphens) {
    // The last name has 26 letters and 6 digits, exactly the 32 allowed; the last of the bad ones
    // below has one digit more.
    for (const char* good :
         {"a", "Ann", "ann.smith", "sysop_2", "9lives", "ann-marie", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_EQ(SysopNameFault(good), "") << good;
    // A colon or a line end in a name would break the file's own format. Dot, hyphen and
    // underscore are refused only in first place, and \xc3\xa4 is a letter outside ASCII.
    for (const char* bad : {"", "-ann", ".ann", "_ann", "ann smith", "ann:x", "ann\n", "\xc3\xa4nn",
                            "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_NE(SysopNameFault(bad), "") << bad;
}

TEST(SysopsFile, AMissingFileIsNoSysopAndAnOpenOneIsRefused) {
    TempFolder folder{"frundak-auth"};
    const std::string path = SysopsFilePath(folder.String());
    // No file means an empty list without an error, while a refused file also gives no sysops but
    // sets the error. Callers have to look at the error to tell the two apart.
    const SysopsRead none = LoadSysops(path);
    EXPECT_EQ(none.error, "");
    EXPECT_TRUE(none.accounts.sysops.empty());
    // The line itself is well formed, so the refusal comes from the mode alone.
    folder.Write(kSysopsFile, "ann:" + kHash + ":\n", 0644);
    EXPECT_EQ(LoadSysops(path).error, path + ": is readable by others; make it 0600");
}

}  // namespace
}  // namespace frundak::console::auth
