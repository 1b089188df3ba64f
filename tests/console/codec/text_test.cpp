// The text rules every layer shares: trimming by the blanks each caller names, ASCII letter case
// whatever the locale, and what may be shown of a text.
#include "codec/text.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

TEST(Text, TrimsOnlyTheBlanksItIsTold) {
    struct Case {
        std::string_view text;
        std::string_view blanks;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"  Ann Lee  ", " ", "Ann Lee"},
        {"\tAnn\t", " ", "\tAnn\t"},             // spaces alone by default
        {" \t gzip, br\t ", " \t", "gzip, br"},  // a header's optional white space
        {"\r\n\v\f 18:00 \t", kWhiteSpace, "18:00"},
        {"    ", " ", ""},
        {"", kWhiteSpace, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Trimmed(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
}

TEST(Text, ChangesTheCaseOfAsciiLettersAlone) {
    EXPECT_EQ(Lower("Upgrade WebSocket \xC4\xE9"), "upgrade websocket \xC4\xE9");
    EXPECT_EQ(Upper("page \x84"), "PAGE \x84");
    EXPECT_TRUE(EqualsIgnoringCase("KeeP-Alive", "keep-alive"));
    EXPECT_FALSE(EqualsIgnoringCase("\xC4", "\xE4"));  // no letters beyond ASCII
    EXPECT_TRUE(StartsWithIgnoringCase("Bearer xyz", "bearer "));
}

TEST(Text, ShowsControlBytesAsQuestionMarksAndAnUnknownCharsetAsAscii) {
    EXPECT_TRUE(IsBlank(' ') && IsBlank('\t') && !IsBlank('\r'));
    EXPECT_EQ(Printable(std::string("a\x1b[2J\x7f\xe9\0b", 9)), "a?[2J?\xe9?b");
    EXPECT_EQ(PrintableAscii("xterm\x1b\xc3\xa9~"), "xterm???~");
    EXPECT_EQ(PrintableAscii(std::string(100, 'a'), 64), std::string(64, 'a'));
    EXPECT_TRUE(IsPrintableAscii('~') && !IsPrintableAscii(0x7F) && !IsPrintableAscii(0xA0));
}

}  // namespace
}  // namespace frundak::console
