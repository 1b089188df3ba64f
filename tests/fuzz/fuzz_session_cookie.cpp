// A browser's Cookie header, as anybody may send it: the token found under the session's name is taken
// only when it is the session's own, and never when it is anything else.
#include <string>

#include "auth/sessions.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console::auth;
    using frundak::fuzz::Require;
    const auto [steer, text] = frundak::fuzz::Steer(data, size);
    const bool secure = (steer & 1) != 0;
    const auto now = std::chrono::system_clock::from_time_t(1700000000);
    static SessionTable table;
    static const std::string token = table.Open("ann", "192.0.2.1", now);
    const std::optional<std::string> found = SessionTokenFromCookies(text, secure);
    if (found) {
        Require(found->find(';') == std::string::npos, "a token never runs past its cookie");
        const bool known = table.Check(*found, now).has_value();
        Require(known == (*found == token), "only the session's own token is taken");
    }
    // The header with the real token in it, wherever the fuzzer's bytes put it, still finds that token.
    const std::string header = "x=1; " + SessionCookieName(secure) + "=" + token + "; " + std::string(text);
    Require(SessionTokenFromCookies(header, secure) == token, "the session's cookie is found among others");
    return 0;
}
