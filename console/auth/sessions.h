// Sysop sessions after a login: a random token of 256 bits (libsodium's randombytes) that only the
// browser holds, in a cookie; the table keeps no more than the token's SHA-256, so a memory dump or a
// log line never holds a token that would let anybody in. A session ends after 30 minutes without a
// request, after 12 hours whatever it does, and at logout. Every check compares hashes in constant time,
// over every session. Without I/O, with the clock passed in.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console::auth {

struct SessionPolicy {
    std::chrono::seconds idle = std::chrono::minutes(30);
    std::chrono::seconds most = std::chrono::hours(12);
    std::size_t sessions = 64;  // at most at once; past it the one idle longest ends
};

struct Session {
    uint64_t id = 0;  // the table's own number for it, never reused: what else keeps of a session
    std::string sysop;
    std::string address;  // where the login came from
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point lastSeen;
};

inline constexpr std::size_t kSessionTokenLength = 43;  // 32 bytes in unpadded base64url

class SessionTable {
public:
    explicit SessionTable(SessionPolicy policy = {});

    // A new session; returns its token, which is kept nowhere (put it in the cookie and forget it).
    std::string Open(std::string sysop, std::string address, std::chrono::system_clock::time_point now);
    // The session of the token, its idle time begun again; nullopt for a token that is unknown, malformed,
    // logged out or expired (an expired one is removed).
    std::optional<Session> Check(std::string_view token, std::chrono::system_clock::time_point now);
    bool Close(std::string_view token);  // logout; false when there was no such session
    // The session of that number, unless it has ended; with `touch`, its idle time begun again (a
    // console the page holds open is use of it).
    std::optional<Session> Find(uint64_t id, std::chrono::system_clock::time_point now, bool touch = false);
    std::size_t CloseSysop(
        std::string_view sysop);  // every session of a sysop deleted or given a new password
    std::size_t Expire(std::chrono::system_clock::time_point now);  // removes the expired; how many
    // When the next session expires unless it is used: a deadline for the loop's sweep.
    std::optional<std::chrono::system_clock::time_point> NextExpiry() const;
    std::size_t Size() const { return entries.size(); }

private:
    using Digest = std::array<unsigned char, 32>;
    struct Entry {
        Digest digest{};
        Session session;
    };
    std::chrono::system_clock::time_point ExpiryOf(const Session& session) const;
    std::vector<Entry>::iterator FindToken(std::string_view token);

    SessionPolicy policy;
    std::vector<Entry> entries;
    uint64_t nextId = 1;
};

// The cookie's name: "__Host-frundak_sysop" when the page came over TLS (the board's own, or a proxy that
// said https); browsers take a __Host- cookie only with Secure, which a plain http page on the loopback
// cannot set, so there it is "frundak_sysop", without Secure.
std::string SessionCookieName(bool secure);
// A Set-Cookie value: the name, the token, Path=/, Max-Age of the session's most, Secure when secure,
// HttpOnly, SameSite=Strict.
std::string SessionCookie(std::string_view token, bool secure,
                          std::chrono::seconds most = SessionPolicy{}.most);
// The Set-Cookie value of a logout: the same name, empty, Max-Age=0.
std::string ClearedSessionCookie(bool secure);
// The token in a request's Cookie header, under the name for the connection; nullopt when there is none.
std::optional<std::string> SessionTokenFromCookies(std::string_view cookieHeader, bool secure);

}  // namespace frundak::console::auth
