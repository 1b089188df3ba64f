// What the board answers a browser's upgrade request, without sockets: the 101 with the chosen
// subprotocol, each refusal with its status, the Origin rule (behind the proxy too) and how a refused
// Origin is told to the page, and whose X-Forwarded-For is believed.
#include "board/web_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frundak::console {
namespace {

HttpRequest Upgrade(const std::vector<std::pair<std::string, std::string>>& changes) {
    HttpRequest request{"GET",
                        "/ws",
                        "HTTP/1.1",
                        {{"host", "bbs.example:8080"},
                         {"upgrade", "websocket"},
                         {"connection", "keep-alive, Upgrade"},
                         {"sec-websocket-version", "13"},
                         {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="},
                         {"origin", "http://bbs.example:8080"},
                         {"sec-websocket-protocol", "binary"}}};
    for (const auto& change : changes) {
        std::erase_if(request.headers,
                      [&change](const auto& header) { return header.first == change.first; });
        if (!change.second.empty()) request.headers.push_back(change);
    }
    return request;
}

TEST(WebUpgrade, AcceptsTheBoardsOwnPageWithTheChosenSubprotocol) {
    const WebUpgrade upgrade = AnswerUpgrade(Upgrade({}), {}, {});
    EXPECT_EQ(upgrade.status, 101);
    EXPECT_EQ(upgrade.protocol, WebProtocol::Binary);
    EXPECT_EQ(upgrade.response,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: binary\r\n\r\n");
    // No subprotocol asked: the telnet stream, and none named in the answer.
    const WebUpgrade bare = AnswerUpgrade(Upgrade({{"sec-websocket-protocol", ""}}), {}, {});
    EXPECT_EQ(bare.protocol, WebProtocol::Telnet);
    EXPECT_EQ(bare.response.find("Sec-WebSocket-Protocol"), std::string::npos);
}

struct RefusalCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    int status;
};

TEST(WebUpgrade, RefusesWhatIsNoGoodUpgradeWithItsStatus) {
    const RefusalCase cases[] = {
        {"no upgrade", {{"upgrade", ""}}, 426},
        {"another upgrade", {{"upgrade", "h2c"}}, 426},
        {"no connection upgrade", {{"connection", "keep-alive"}}, 400},
        {"version 8", {{"sec-websocket-version", "8"}}, 426},
        {"no key", {{"sec-websocket-key", ""}}, 400},
        {"a short key", {{"sec-websocket-key", "abc="}}, 400},
        {"no subprotocol it speaks", {{"sec-websocket-protocol", "chat, superchat"}}, 400},
    };
    for (const RefusalCase& c : cases) {
        const WebUpgrade upgrade = AnswerUpgrade(Upgrade(c.changes), {}, {});
        EXPECT_EQ(upgrade.status, c.status) << c.name;
        EXPECT_EQ(upgrade.response.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.name;
    }
    EXPECT_EQ(AnswerUpgrade(Upgrade({}), {}, UpgradeAsked{false, true}).status,
              400);  // a frame before the answer
}

struct OriginCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> changes;
    bool fromProxy;
    bool taken;
};

// The board's page is https://bbs.example behind a proxy that asks the board as 127.0.0.1:8080.
constexpr char kProxyHost[] = "127.0.0.1:8080";

TEST(WebUpgrade, TakesTheBoardsOwnPageAndTheSysopsOriginsAndNoOtherSite) {
    const OriginCase cases[] = {
        {"its own page", {}, false, true},
        {"its own page over https (TLS in front)", {{"origin", "https://bbs.example:8080"}}, false, true},
        {"letter case", {{"origin", "HTTP://BBS.Example:8080"}}, false, true},
        {"no Origin: no browser", {{"origin", ""}}, false, true},
        {"a page the sysop allowed", {{"origin", "https://Portal.Example"}}, false, true},
        {"another site", {{"origin", "https://evil.example"}}, false, false},
        {"a host that only ends with the board's", {{"origin", "http://evilbbs.example:8080"}}, false, false},
        {"a host that only starts with it",
         {{"origin", "http://bbs.example:8080.evil.example"}},
         false,
         false},
        {"another port", {{"origin", "http://bbs.example:9090"}}, false, false},
        {"another scheme", {{"origin", "ws://bbs.example:8080"}}, false, false},
        {"behind the proxy, as it forwards",
         {{"host", kProxyHost},
          {"x-forwarded-host", "bbs.example"},
          {"x-forwarded-proto", "https"},
          {"origin", "https://bbs.example"}},
         true,
         true},
        {"the proxy's own item is the last",
         {{"host", kProxyHost},
          {"x-forwarded-host", "evil.example, bbs.example"},
          {"origin", "http://bbs.example"}},
         true,
         true},
        {"the scheme the proxy says, only",
         {{"host", kProxyHost},
          {"x-forwarded-host", "bbs.example"},
          {"x-forwarded-proto", "https"},
          {"origin", "http://bbs.example"}},
         true,
         false},
        {"forwarded headers from anyone but the proxy",
         {{"host", kProxyHost}, {"x-forwarded-host", "bbs.example"}, {"origin", "http://bbs.example"}},
         false,
         false},
        {"a forwarded host that only ends with the board's",
         {{"host", kProxyHost}, {"x-forwarded-host", "bbs.example"}, {"origin", "http://evilbbs.example"}},
         true,
         false},
    };
    for (const OriginCase& c : cases) {
        const WebUpgrade upgrade =
            AnswerUpgrade(Upgrade(c.changes), {"https://portal.example/"}, UpgradeAsked{c.fromProxy, false});
        EXPECT_EQ(upgrade.status, c.taken ? 101 : 403) << c.name;
    }
}

// The page cannot read an HTTP refusal: the upgrade completes and a close frame says why, and only that.
TEST(WebUpgrade, TellsARefusedOriginInACloseFrameThePageCanShow) {
    const WebUpgrade refused = AnswerUpgrade(Upgrade({{"origin", "http://evilbbs.example:8080"}}), {}, {});
    ASSERT_EQ(refused.status, 403);
    const std::size_t end = refused.response.find("\r\n\r\n") + 4;
    EXPECT_EQ(refused.response.substr(0, end), AnswerUpgrade(Upgrade({}), {}, {}).response);
    const std::string reason = "Calls from the page at http://evilbbs.example:8080 are not taken";
    EXPECT_EQ(refused.response.substr(end), WebSocketCloseFrame(kWebClosePolicy, reason));
    EXPECT_EQ(refused.reason.rfind(reason, 0), 0u) << refused.reason;  // the log says the same, and more
}

TEST(WebCallerAddress, BelievesXForwardedForOnlyFromTheProxy) {
    const HttpRequest forwarded = Upgrade({{"x-forwarded-for", "10.9.9.9, 203.0.113.7"}});
    EXPECT_EQ(CallerAddress(forwarded, "127.0.0.1", "127.0.0.1"), "203.0.113.7");
    EXPECT_EQ(CallerAddress(forwarded, "198.51.100.1", "127.0.0.1"), "198.51.100.1");
    EXPECT_EQ(CallerAddress(forwarded, "127.0.0.1", ""), "127.0.0.1");
    EXPECT_EQ(CallerAddress(Upgrade({{"x-forwarded-for", "bogus"}}), "127.0.0.1", "127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(CallerAddress(Upgrade({}), "127.0.0.1", "127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace frundak::console
