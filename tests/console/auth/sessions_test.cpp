// Sysop sessions on both sides of each expiry, logout, and the cookie as the browser gets it.
#include "auth/sessions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace frundak::console::auth {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The table is told the time with each call, so the tests move hours ahead from this fixed start
// without waiting.
const auto kStart = std::chrono::system_clock::from_time_t(1700000000);

TEST(Sessions, TakeTheirTokenUntilThirtyMinutesPassWithoutARequest) {
    SessionTable table;
    const std::string token = table.Open("Ann", "192.0.2.1", kStart);
    EXPECT_EQ(token.size(), kSessionTokenLength);
    // One second short of the 30 idle minutes.
    const std::optional<Session> session = table.Check(token, kStart + minutes(29) + seconds(59));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->sysop, "Ann");
    EXPECT_EQ(session->address, "192.0.2.1");
    // The check began the idle time again.
    EXPECT_TRUE(table.Check(token, kStart + minutes(59)));
    // Exactly 30 minutes after the last good check: the limit itself already counts as expired.
    EXPECT_FALSE(table.Check(token, kStart + minutes(89)));
    EXPECT_EQ(table.Size(), 0u);  // and it is gone for good
    // Minute 60 would lie within the idle time counted from minute 59. It fails because the
    // refused check removed the session, so even an earlier time cannot bring it back.
    EXPECT_FALSE(table.Check(token, kStart + minutes(60)));
}

TEST(Sessions, EndAfterTwelveHoursHoweverBusy) {
    SessionTable table;
    const std::string token = table.Open("Ann", "192.0.2.1", kStart);
    // Checks 20 minutes apart never reach the idle limit, which leaves the age of the session as
    // the only thing that can end it.
    for (auto at = kStart; at < kStart + hours(12); at += minutes(20)) ASSERT_TRUE(table.Check(token, at));
    EXPECT_TRUE(table.Check(token, kStart + hours(12) - seconds(1)));
    // The session was used one second earlier, so this refusal comes from the twelve hours counted
    // from Open, which no check extends.
    EXPECT_FALSE(table.Check(token, kStart + hours(12)));
}

TEST(Sessions, EndAtLogoutAndWhenTheSysopsSessionsAreClosed) {
    SessionTable table;
    const std::string ann = table.Open("Ann", "192.0.2.1", kStart);
    const std::string annPhone = table.Open("Ann", "192.0.2.9", kStart);
    const std::string bob = table.Open("Bob", "192.0.2.2", kStart);
    EXPECT_TRUE(table.Close(ann));
    // Closing reports whether there was a session to close, so the second call with the same token
    // gives false.
    EXPECT_FALSE(table.Close(ann));
    EXPECT_FALSE(table.Check(ann, kStart));
    EXPECT_TRUE(table.Check(annPhone, kStart));
    // The name matches in any letter case. The count is 1, not 2, because Ann's other session was
    // closed above; Bob's stays open.
    EXPECT_EQ(table.CloseSysop("ANN"), 1u);
    EXPECT_FALSE(table.Check(annPhone, kStart));
    EXPECT_TRUE(table.Check(bob, kStart));
}

TEST(Sessions, RefuseATokenAlteredForgedOrMalformed) {
    SessionTable table;
    const std::string token = table.Open("Ann", "192.0.2.1", kStart);
    std::string altered = token;
    // The replacement always differs from the old character and keeps the length, so the token
    // still looks well formed and only the lookup can refuse it.
    altered[10] = altered[10] == 'A' ? 'B' : 'A';
    for (const std::string& forged :
         {altered, token.substr(1), token + "A", std::string(), std::string(43, 'A'),
          token.substr(0, 42) + "=", token.substr(0, 42) + "\n"}) {
        EXPECT_FALSE(table.Check(forged, kStart)) << forged;
    }
    // The failed tries must not have ended the real session.
    EXPECT_TRUE(table.Check(token, kStart));
}

TEST(Sessions, AreRandomAndEndTheIdlestPastTheirNumber) {
    // The policy is the idle time, the longest life and the number of sessions, here lowered to 3
    // so that the fourth has to push one out.
    SessionTable table(SessionPolicy{minutes(30), hours(12), 3});
    std::set<std::string> tokens;
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        order.push_back(table.Open("Ann", "192.0.2.1", kStart + seconds(i)));
        tokens.insert(order.back());
    }
    EXPECT_EQ(tokens.size(), 3u);
    ASSERT_TRUE(table.Check(order[0], kStart + seconds(5)));  // the first is busy, the second idlest
    // At this point the sessions were last used at seconds 5, 1 and 2, so the one from second 1
    // goes. If the oldest by opening went instead, order[0] would be lost although it was just in
    // use.
    table.Open("Ann", "192.0.2.1", kStart + seconds(6));
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_TRUE(table.Check(order[0], kStart + seconds(7)));
    EXPECT_FALSE(table.Check(order[1], kStart + seconds(7)));
    EXPECT_TRUE(table.Check(order[2], kStart + seconds(7)));
}

TEST(Sessions, SayWhenTheNextOneExpires) {
    SessionTable table;
    EXPECT_FALSE(table.NextExpiry());
    table.Open("Ann", "192.0.2.1", kStart);
    table.Open("Bob", "192.0.2.1", kStart + minutes(10));
    // The earliest expiry wins: Ann's at minute 30 comes before Bob's at 10 + 30 = 40. Expire at
    // exactly minute 30 then removes Ann alone and moves the answer to 40.
    EXPECT_EQ(table.NextExpiry(), kStart + minutes(30));
    EXPECT_EQ(table.Expire(kStart + minutes(30)), 1u);
    EXPECT_EQ(table.NextExpiry(), kStart + minutes(40));
}

TEST(SessionCookie, IsHostPrefixedAndSecureUnderTlsAndHttpOnlyStrictEverywhere) {
    const std::string token(43, 'x');
    // Browsers take a __Host- cookie only with Secure, Path=/ and no Domain, so the prefix can be
    // used under TLS alone. Max-Age is the twelve hours in seconds: 12 * 3600 = 43200.
    EXPECT_EQ(SessionCookie(token, true),
              "__Host-frundak_sysop=" + token + "; Path=/; Max-Age=43200; Secure; HttpOnly; SameSite=Strict");
    EXPECT_EQ(SessionCookie(token, false),
              "frundak_sysop=" + token + "; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict");
    // A browser drops a cookie only when the clearing one has the same name and path, so each
    // connection type clears its own name.
    EXPECT_EQ(ClearedSessionCookie(true),
              "__Host-frundak_sysop=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
    EXPECT_EQ(ClearedSessionCookie(false), "frundak_sysop=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
}

TEST(SessionCookie, IsFoundInTheCookieHeaderUnderTheConnectionsOwnName) {
    // Both cookies may arrive together, and the connection decides which one counts. Quotes around
    // a value are taken off.
    const std::string header = "theme=dark; frundak_sysop=plain; __Host-frundak_sysop=\"secure\"; x=1";
    EXPECT_EQ(SessionTokenFromCookies(header, true), "secure");
    EXPECT_EQ(SessionTokenFromCookies(header, false), "plain");
    // The name must match as a whole: a plain search for the text would find it inside
    // xfrundak_sysop.
    EXPECT_FALSE(SessionTokenFromCookies("theme=dark; xfrundak_sysop=a", false));
    EXPECT_FALSE(SessionTokenFromCookies("", true));
}

}  // namespace
}  // namespace frundak::console::auth
