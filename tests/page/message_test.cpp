// The message to the sysop: the subject's clean-up, the data text of menu function 27, the clear first.
#include "page/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/host.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

struct SubjectCase {
    std::string subject;
    int16_t area;
    std::string data;     // what the host's message writer receives
    std::string cleaned;  // the subject as left in the caller's buffer
};

TEST(LeaveMessageToSysop, BuildsTheDataTextFromTheAreaAndTheCleanedSubject) {
    const std::string sixtyFour(64, 's');
    const std::string quotesAndSixty = "\"\"\"\"\"" + std::string(60, 'q') + "\"\"\"\"\"";
    const SubjectCase cases[] = {
        {"", 0, "0 /T=SysOp", ""},
        {"", 12, "12 /T=SysOp", ""},
        {"Need help", 0, "0 /T=SysOp /S=\"Need help\"", "Need help"},
        {sixtyFour, 7, "7 /T=SysOp /S=\"" + sixtyFour + "\"", sixtyFour},
        {sixtyFour + "X", 7, "7 /T=SysOp /S=\"" + sixtyFour + "\"", sixtyFour},
        {std::string(79, 'r'), 7, "7 /T=SysOp /S=\"" + std::string(64, 'r') + "\"", std::string(64, 'r')},
        {"\"", 3, "3 /T=SysOp", ""},
        {"\"\"\"\"", 3, "3 /T=SysOp", ""},
        {"say \"hi\" now", 3, "3 /T=SysOp /S=\"say hi now\"", "say hi now"},
        // the quotes go first, so a subject of 70 with 10 quotes keeps all of its 60 other characters
        {quotesAndSixty, 3, "3 /T=SysOp /S=\"" + std::string(60, 'q') + "\"", std::string(60, 'q')},
        {"x /T=Other", -1, "-1 /T=SysOp /S=\"x /T=Other\"", "x /T=Other"},
        {sixtyFour, -32768, "-32768 /T=SysOp /S=\"" + sixtyFour + "\"", sixtyFour},
    };
    for (const SubjectCase& c : cases) {
        TestHost host;
        char subject[80] = {};
        std::strcpy(subject, c.subject.c_str());
        LeaveMessageToSysop(subject, c.area);
        const auto menu = host.CallsNamed("HostMenuFunction");
        ASSERT_EQ(menu.size(), 1u) << c.subject;
        EXPECT_EQ(menu[0].args[0], "27");
        EXPECT_EQ(menu[0].args[1], c.data);
        EXPECT_EQ(std::string(subject), c.cleaned) << "shortened in place";
    }
}

TEST(LeaveMessageToSysop, ClearsTheScreenBeforeTheMessageWriterStarts) {
    for (const char* text : {"", "A subject"}) {
        TestHost host;
        HostPrintf("\n\n   left over from the page");
        bool blankWhenCalled = false;
        host.onMenuFunction = [&](int, const char*) {
            blankWhenCalled = true;
            for (int row = 1; row <= testing::kScreenRows; ++row) {
                blankWhenCalled = blankWhenCalled && host.local.IsBlank(row) && host.caller.IsBlank(row);
            }
        };
        char subject[80] = {};
        std::strcpy(subject, text);
        LeaveMessageToSysop(subject, 1);
        EXPECT_TRUE(blankWhenCalled) << "subject \"" << text << "\"";
        EXPECT_EQ(host.CallNames().back(), "HostMenuFunction") << "nothing after the writer returns";
    }
}

}  // namespace
}  // namespace frundak
