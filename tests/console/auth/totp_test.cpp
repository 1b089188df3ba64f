// One-time codes against the RFCs' own vectors, the window of one step either side, a code used once.
#include "auth/totp.h"

#include <gtest/gtest.h>

#include <string>

namespace frundak::console::auth {
namespace {

// The secret of RFC 4226 appendix D and RFC 6238 appendix B (SHA-1).
const std::string kRfcSecret = "12345678901234567890";

// The index is the moving counter itself, so expected[3] is the code of counter 3. The leading
// digits need no padding check here; the zeros at the front are covered by the time-based cases
// below.
TEST(Hotp, GivesTheCodesOfRfc4226AppendixD) {
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    for (uint64_t counter = 0; counter < 10; ++counter)
        EXPECT_EQ(HotpCode(kRfcSecret, counter), expected[counter]) << counter;
}

// Times run through TotpStep first: 59 falls in step 1, as a step lasts 30 seconds. 1111111109 and
// 1111111111 are two seconds apart but lie in steps 37037036 and 37037037, so a rounding mistake
// shows up there. 20000000000 does not fit in 32 bits and needs the 64-bit time.
TEST(Totp, GivesTheSha1CodesOfRfc6238AppendixB) {
    struct Case {
        int64_t time;
        const char* eightDigits;
    };
    const Case cases[] = {{59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
                          {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"}};
    for (const Case& item : cases) {
        const auto step = static_cast<uint64_t>(TotpStep(item.time));
        EXPECT_EQ(HotpCode(kRfcSecret, step, 8), item.eightDigits) << item.time;
        // Six digits are the same number taken modulo 10^6: the last six.
        EXPECT_EQ(TotpCode(kRfcSecret, item.time), std::string(item.eightDigits).substr(2)) << item.time;
    }
}

// A match returns the step the code belongs to, not the step of the clock, so a code one step
// early yields step - 1. Offsets run to 3 each way to show that the window ends after one.
TEST(TotpMatch, TakesTheStepOfTheTimeAndOneEitherSideOnly) {
    const int64_t now = 1111111111;  // step 37037037
    const int64_t step = TotpStep(now);
    for (int64_t offset = -3; offset <= 3; ++offset) {
        const std::string code = HotpCode(kRfcSecret, static_cast<uint64_t>(step + offset));
        const std::optional<int64_t> matched = MatchTotpCode(kRfcSecret, code, now);
        if (offset >= -1 && offset <= 1) {
            EXPECT_EQ(matched, step + offset) << offset;
        } else {
            EXPECT_FALSE(matched) << offset;
        }
    }
}

// The fourth argument is the last step used, and a match must be later than it. With step as the
// last one used, the previous step's code fails although it lies inside the window.
TEST(TotpMatch, RefusesAStepUsedAlreadyOrEarlier) {
    const int64_t now = 1234567890;
    const int64_t step = TotpStep(now);
    const std::string code = TotpCode(kRfcSecret, now);
    EXPECT_EQ(MatchTotpCode(kRfcSecret, code, now, step - 1), step);
    EXPECT_FALSE(MatchTotpCode(kRfcSecret, code, now, step));
    EXPECT_FALSE(MatchTotpCode(kRfcSecret, HotpCode(kRfcSecret, static_cast<uint64_t>(step - 1)), now, step));
    // The next step's code is still good after this one's use.
    EXPECT_EQ(MatchTotpCode(kRfcSecret, HotpCode(kRfcSecret, static_cast<uint64_t>(step + 1)), now, step),
              step + 1);
}

// The code 005924 starts with zeros, so a comparison as numbers would also let shorter input
// through. The refused inputs include five, seven and eight digits, a letter, a sign and a
// trailing newline.
TEST(TotpMatch, TakesSpacesAsAppsShowThemAndNothingElseThatIsNotSixDigits) {
    const int64_t now = 1234567890;
    const std::string code = TotpCode(kRfcSecret, now);  // 005924
    EXPECT_TRUE(MatchTotpCode(kRfcSecret, code.substr(0, 3) + " " + code.substr(3), now));
    for (const std::string& typed :
         {std::string(), code.substr(1), code + "0", "89" + code, code.substr(0, 5) + "x",
          std::string("-05924"), std::string("\x30\x30\x35\x39\x32\x34\n")}) {
        EXPECT_FALSE(MatchTotpCode(kRfcSecret, typed, now)) << typed;
    }
    EXPECT_FALSE(MatchTotpCode("", code, now));  // no secret: nothing matches
}

// Each letter carries 5 bits, so "f" with its 8 bits takes two letters and leaves 2 zero bits at
// the end, giving "MY".
TEST(Base32, EncodesTheVectorsOfRfc4648WithoutPaddingAndDecodesThemBack) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {{"", ""},
                          {"f", "MY"},
                          {"fo", "MZXQ"},
                          {"foo", "MZXW6"},
                          {"foob", "MZXW6YQ"},
                          {"fooba", "MZXW6YTB"},
                          {"foobar", "MZXW6YTBOI"}};
    for (const Case& item : cases) {
        EXPECT_EQ(Base32Encode(item.bytes), item.text);
        EXPECT_EQ(Base32Decode(item.text), std::string(item.bytes));
    }
    EXPECT_EQ(Base32Decode("mzxw6ytboi======"), std::string("foobar"));  // either case, padded
    // Size and round trip must hold whatever bytes the new secret has, so no fixed text is
    // expected.
    const std::string secret = NewTotpSecret();
    EXPECT_EQ(secret.size(), kTotpSecretBytes);
    EXPECT_EQ(Base32Decode(Base32Encode(secret)), secret);
}

// "M" has 5 bits, too few for a byte, and the ninth letter of "MZXW6YTBO" is left over after five
// whole bytes. "MZ=XW" has padding before further letters.
TEST(Base32, RefusesLettersOutsideTheAlphabetAndTrailingBitsThatAreNotZero) {
    for (const char* text : {"MZ1W", "MZX W", "M", "MZXW6YTBO", "MZ=XW", "MZ"}) {
        // "MZ" holds 10 bits for one byte: its last 2 bits are 0b10, not padding.
        EXPECT_FALSE(Base32Decode(text)) << text;
    }
}

// The colon between issuer and account stays bare, while the account's own @ and space become %40
// and %20. The secret goes in as raw bytes.
TEST(TotpUri, NamesTheIssuerAndAccountPercentEncodedAndTheSecretInBase32) {
    EXPECT_EQ(TotpUri("Frundak", "ann@bbs example", "foobar"),
              "otpauth://totp/Frundak:ann%40bbs%20example?secret=MZXW6YTBOI&issuer=Frundak");
}

}  // namespace
}  // namespace frundak::console::auth
