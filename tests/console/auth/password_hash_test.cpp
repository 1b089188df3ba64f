// argon2id hashes of sysop passwords: verified, refused, the cost written in the hash, the rules.
#include "auth/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace frundak::console::auth {
namespace {

TEST(PasswordHash, VerifiesItsOwnPasswordOnlyAndSaltsEachHash) {
    // The cost is handed in, so the test can hash more than once without paying the board's full
    // price; the check below reads the cost back from the hash.
    const std::string hash = HashPassword("correct horse", kCheapPasswordCost);
    EXPECT_TRUE(IsPasswordHash(hash)) << hash;
    EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
    EXPECT_FALSE(VerifyPassword(hash, "correct horsE"));
    EXPECT_FALSE(VerifyPassword(hash, ""));
    // The same password at the same cost gives a different text, because each hash has its own
    // salt. Two hashes can therefore never be compared with ==; only VerifyPassword can match a
    // password to one.
    EXPECT_NE(HashPassword("correct horse", kCheapPasswordCost), hash);
    EXPECT_EQ(hash.find("correct"), std::string::npos);
}

TEST(PasswordHash, WritesTheBoardsCostIntoTheHash) {
    const std::string hash = HashPassword("correct horse");
    // rfind with position 0 can match only at the start, so this is a prefix test. m counts KiB,
    // so 65536 is 64 MiB, with t=6 passes and p=1 lane. A change of the default cost must be made
    // here too.
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=65536,t=6,p=1$", 0), 0u) << hash;
    EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
}

TEST(PasswordHash, TakesNoTextThatIsNotAnArgon2idHash) {
    const std::string good = HashPassword("x", kCheapPasswordCost);
    // Beside foreign schemes and plain text, a good hash with something added must fail as well. A
    // colon or a line end inside the field would break the colon-separated lines of the sysops
    // file.
    for (const std::string& text :
         {std::string(), std::string("$argon2i$v=19$m=8,t=1,p=1$abc$def"), std::string("plain password"),
          good + ":", good + "\n", std::string("$2b$12$abcdefghijklmnopqrstuv"),
          good + std::string(200, 'a')}) {
        EXPECT_FALSE(IsPasswordHash(text)) << text;
        EXPECT_FALSE(VerifyPassword(text, "x")) << text;
    }
}

TEST(PasswordRules, WantEightCharactersToAKilobyteOnOneLine) {
    EXPECT_EQ(PasswordFault("12345678"), "");
    EXPECT_EQ(PasswordFault(std::string(kMaxPasswordBytes, 'a')), "");
    EXPECT_NE(PasswordFault("1234567").find("too short"), std::string::npos);
    EXPECT_NE(PasswordFault(std::string(kMaxPasswordBytes + 1, 'a')).find("too long"), std::string::npos);
    EXPECT_NE(PasswordFault("12345678\n9").find("line end"), std::string::npos);
    // The literal is split because an octal escape takes up to three digits: "\05678" would be
    // read as \056 followed by "78". The length 9 (4 + 1 + 4) is passed since the string would
    // otherwise end at the NUL.
    EXPECT_NE(PasswordFault(std::string("1234\0"
                                        "5678",
                                        9))
                  .find("NUL"),
              std::string::npos);
}

}  // namespace
}  // namespace frundak::console::auth
