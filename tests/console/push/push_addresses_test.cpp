// The addresses a push carries besides the push service's: the links to the sysop's page, the board's
// name in the notification, and the default address of a web side.
#include "push/push_addresses.h"

#include <gtest/gtest.h>

namespace frundak::console::push {
namespace {

TEST(PushAddresses, AWebSideIsReachedAtItsOwnAddressOrByTheMachinesNameForEveryInterface) {
    struct Case {
        const char* address;
        int port;
        const char* url;
    };
    for (const Case& c : {Case{"127.0.0.1", 8080, "http://127.0.0.1:8080"},
                          Case{"::1", 8080, "http://[::1]:8080"}, Case{"0.0.0.0", 8080, "http://bbs:8080"},
                          Case{"::", 80, "http://bbs"}, Case{"192.0.2.7", 80, "http://192.0.2.7"}}) {
        EXPECT_EQ(WebSideUrl(c.address, c.port, "bbs"), c.url) << c.address;
    }
}

TEST(PushAddresses, ThePageOfANodeAndTheHostComeFromThePublicAddress) {
    EXPECT_EQ(SysopPageUrl("https://bbs.example.org", 3), "https://bbs.example.org/sysop#node=3");
    EXPECT_EQ(HostOfUrl("https://bbs.example.org"), "bbs.example.org");
    EXPECT_EQ(HostOfUrl("http://127.0.0.1:8080"), "127.0.0.1");
    EXPECT_EQ(HostOfUrl("http://[::1]:8080"), "[::1]");
}

}  // namespace
}  // namespace frundak::console::push
