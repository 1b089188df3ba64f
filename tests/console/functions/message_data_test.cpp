// The message writer's data text: area, recipient and subject, with quotes honoured.
#include "functions/message_data.h"

#include <gtest/gtest.h>

#include <ostream>

namespace frundak::console {
namespace {

struct DataCase {
    const char* text;
    int area;
    const char* to;
    const char* subject;
};

void PrintTo(const DataCase& c, std::ostream* out) { *out << "\"" << c.text << "\""; }

class MessageDataParse : public ::testing::TestWithParam<DataCase> {};

TEST_P(MessageDataParse, ReadsAreaRecipientAndSubject) {
    const DataCase& c = GetParam();
    MessageData data = ParseMessageData(c.text);
    EXPECT_EQ(data.area, c.area);
    EXPECT_EQ(data.to, c.to);
    EXPECT_EQ(data.subject, c.subject);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDataParse,
    ::testing::Values(
        // What the page dialogue makes of the reason x" /T=Other /S="y once it took the quotes out.
        DataCase{"0 /T=SysOp /S=\"x /T=Other /S=y\"", 0, "SysOp", "x /T=Other /S=y"},
        DataCase{"12 /T=SysOp", 12, "SysOp", ""},
        DataCase{"3 /T=SysOp /S=\"Can we chat?\"", 3, "SysOp", "Can we chat?"},
        DataCase{"-7 /t=SysOp /s=\"lower case options\"", -7, "SysOp", "lower case options"},
        DataCase{"1 /T=SysOp /S=\"  spaces  kept  \"", 1, "SysOp", "  spaces  kept  "},
        DataCase{"1 /T=SysOp /S=\"never closed /T=Eve", 1, "SysOp", "never closed /T=Eve"},
        DataCase{"1 /S=\"first\" /T=Bob /S=\"second\" /T=Eve", 1, "Bob", "first"},
        DataCase{"1 /T=\"John Smith\" /S=word", 1, "John Smith", "word"},
        DataCase{"2 stray \"quoted /T=Eve\" /X=1 /T=SysOp", 2, "SysOp", ""},
        DataCase{"abc /T=Bob", 0, "Bob", ""}, DataCase{"", 0, "SysOp", ""},
        DataCase{"/T=SysOp /S=\"no area\"", 0, "SysOp", "no area"}, DataCase{"5 /T=", 5, "SysOp", ""}));

}  // namespace
}  // namespace frundak::console
