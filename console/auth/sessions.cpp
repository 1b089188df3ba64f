/*
 * Keeps the table of logged-in sysops and builds and reads the cookie that carries a session's
 * token. Open creates a token and stores its digest; Check and Close hash the token they are given
 * and look for that digest, while Find goes by the session's number. Expiry is not stored but
 * worked out from two times, so moving lastSeen is all it takes to prolong a session. Look-ups
 * test expiry themselves and do not depend on Expire having run. The table has no lock of its own.
 */
#include "auth/sessions.h"

#include <sodium.h>

#include <algorithm>

#include "auth/password_hash.h"
#include "codec/text.h"

namespace frundak::console::auth {
namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr char kPlainName[] = "frundak_sysop";
constexpr char kHostName[] = "__Host-frundak_sysop";

bool IsTokenText(std::string_view token) {
    // 32 bytes are 256 bits, at 6 bits a character 42.7, so 43 characters. Other lengths are
    // refused before any hashing.
    if (token.size() != kSessionTokenLength) return false;
    return std::all_of(token.begin(), token.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '-' || ch == '_';
    });
}

}  // namespace

SessionTable::SessionTable(SessionPolicy policyIn) : policy(policyIn) {}

std::chrono::system_clock::time_point SessionTable::ExpiryOf(const Session& session) const {
    // The earlier limit wins. With the defaults, a session begun at 08:00 and last seen at 19:45
    // could idle until 20:15 but ends at 20:00.
    return std::min(session.lastSeen + policy.idle, session.started + policy.most);
}

std::string SessionTable::Open(std::string sysop, std::string address,
                               std::chrono::system_clock::time_point now) {
    StartSodium();
    // Expired sessions go first, so that a live one is not ended to make room while dead ones fill
    // the table.
    Expire(now);
    // The limit is at least 1, which also means there is an entry to erase whenever this branch is
    // taken. Between equal lastSeen times the session opened first goes.
    if (entries.size() >= std::max<std::size_t>(1, policy.sessions)) {
        auto idlest = std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.session.lastSeen < b.session.lastSeen;
        });
        entries.erase(idlest);
    }
    unsigned char bytes[kTokenBytes];
    randombytes_buf(bytes, sizeof bytes);
    char text[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof bytes);
    std::string token = text;
    sodium_memzero(text, sizeof text);
    Entry entry;
    // The digest is of the token's text, not of the random bytes, since the text is what FindToken
    // gets back from the browser.
    crypto_hash_sha256(entry.digest.data(), reinterpret_cast<const unsigned char*>(token.data()),
                       token.size());
    entry.session = Session{nextId++, std::move(sysop), std::move(address), now, now};
    entries.push_back(std::move(entry));
    return token;
}

std::vector<SessionTable::Entry>::iterator SessionTable::FindToken(std::string_view token) {
    if (!IsTokenText(token)) return entries.end();
    Digest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    // Every entry is compared, in constant time, so the time taken tells nothing of the tokens held.
    auto found = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (sodium_memcmp(it->digest.data(), digest.data(), digest.size()) == 0) found = it;
    }
    return found;
}

std::optional<Session> SessionTable::Check(std::string_view token,
                                           std::chrono::system_clock::time_point now) {
    const auto it = FindToken(token);
    if (it == entries.end()) return std::nullopt;
    // A session has ended at the very moment of its expiry, as in Expire and Find.
    if (ExpiryOf(it->session) <= now) {
        entries.erase(it);
        return std::nullopt;
    }
    it->session.lastSeen = now;
    // A copy, so the caller's session outlives later changes to the table.
    return it->session;
}

std::optional<Session> SessionTable::Find(uint64_t id, std::chrono::system_clock::time_point now,
                                          bool touch) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [id](const Entry& entry) { return entry.session.id == id; });
    if (it == entries.end()) return std::nullopt;
    if (ExpiryOf(it->session) <= now) {
        entries.erase(it);
        return std::nullopt;
    }
    if (touch) it->session.lastSeen = now;
    return it->session;
}

bool SessionTable::Close(std::string_view token) {
    const auto it = FindToken(token);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

std::size_t SessionTable::CloseSysop(std::string_view sysop) {
    // Case is ignored as in SysopAccounts::Find, so the name matches however it was typed.
    return std::erase_if(entries,
                         [&](const Entry& entry) { return EqualsIgnoringCase(entry.session.sysop, sysop); });
}

std::size_t SessionTable::Expire(std::chrono::system_clock::time_point now) {
    return std::erase_if(entries, [&](const Entry& entry) { return ExpiryOf(entry.session) <= now; });
}

// A use of the session can move its expiry later, so a deadline taken from here may come too
// early; Expire then simply removes nothing. Empty when no session is held.
std::optional<std::chrono::system_clock::time_point> SessionTable::NextExpiry() const {
    std::optional<std::chrono::system_clock::time_point> next;
    for (const Entry& entry : entries) {
        const auto expiry = ExpiryOf(entry.session);
        if (!next || expiry < *next) next = expiry;
    }
    return next;
}

std::string SessionCookieName(bool secure) { return secure ? kHostName : kPlainName; }

// Max-Age counts from the login and is not renewed by use, like the session's own upper limit: 12
// hours give Max-Age=43200.
std::string SessionCookie(std::string_view token, bool secure, std::chrono::seconds most) {
    return SessionCookieName(secure) + "=" + std::string(token) +
           "; Path=/; Max-Age=" + std::to_string(most.count()) + (secure ? "; Secure" : "") +
           "; HttpOnly; SameSite=Strict";
}

// Path and Secure match those of SessionCookie: a browser replaces a cookie only under the same
// name and path, and refuses a __Host- name without Secure.
std::string ClearedSessionCookie(bool secure) {
    return SessionCookieName(secure) + "=; Path=/; Max-Age=0" + (secure ? "; Secure" : "") +
           "; HttpOnly; SameSite=Strict";
}

std::optional<std::string> SessionTokenFromCookies(std::string_view cookieHeader, bool secure) {
    const std::string name = SessionCookieName(secure);
    // RFC 6265 5.4: "name=value" pairs separated by "; ".
    for (std::size_t start = 0; start <= cookieHeader.size();) {
        // find gives npos for the last pair, and min turns that into the header's length; start
        // then becomes one more than it, which ends the loop.
        const std::size_t end = std::min(cookieHeader.find(';', start), cookieHeader.size());
        const std::string_view pair = Trimmed(cookieHeader.substr(start, end - start));
        start = end + 1;
        const std::size_t equals = pair.find('=');
        // The name must match exactly, so the plain cookie is not taken on a secure connection.
        // The first match is returned, even with an empty value, which FindToken refuses by its
        // length.
        if (equals == std::string_view::npos || pair.substr(0, equals) != name) continue;
        std::string_view value = pair.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace frundak::console::auth
