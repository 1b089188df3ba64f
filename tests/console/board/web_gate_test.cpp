// What the board answers a browser's upgrade request, without sockets: the 101 with the chosen
// subprotocol, each refusal with its status, the Origin rule, and whose X-Forwarded-For is believed.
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
    const WebUpgrade upgrade = AnswerUpgrade(Upgrade({}), {}, false);
    EXPECT_EQ(upgrade.status, 101);
    EXPECT_EQ(upgrade.protocol, WebProtocol::Binary);
    EXPECT_EQ(upgrade.response,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nSec-WebSocket-Protocol: binary\r\n\r\n");
    // No subprotocol asked: the telnet stream, and none named in the answer.
    const WebUpgrade bare = AnswerUpgrade(Upgrade({{"sec-websocket-protocol", ""}}), {}, false);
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
        {"another site", {{"origin", "https://evil.example"}}, 403},
        {"another port", {{"origin", "http://bbs.example:9090"}}, 403},
        {"no subprotocol it speaks", {{"sec-websocket-protocol", "chat, superchat"}}, 400},
    };
    for (const RefusalCase& c : cases) {
        const WebUpgrade upgrade = AnswerUpgrade(Upgrade(c.changes), {}, false);
        EXPECT_EQ(upgrade.status, c.status) << c.name;
        EXPECT_EQ(upgrade.response.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.name;
    }
    EXPECT_EQ(AnswerUpgrade(Upgrade({}), {}, true).status, 400);  // a frame before the answer
}

TEST(WebUpgrade, TakesOriginsTheSysopAllowedAndClientsWithoutOne) {
    const HttpRequest elsewhere = Upgrade({{"origin", "https://Portal.Example"}});
    EXPECT_EQ(AnswerUpgrade(elsewhere, {"https://portal.example/"}, false).status, 101);
    EXPECT_EQ(AnswerUpgrade(elsewhere, {"https://other.example"}, false).status, 403);
    EXPECT_EQ(AnswerUpgrade(Upgrade({{"origin", ""}}), {}, false).status, 101);
    // Behind a TLS proxy the page is https on the same host.
    EXPECT_EQ(AnswerUpgrade(Upgrade({{"origin", "https://bbs.example:8080"}}), {}, false).status, 101);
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
