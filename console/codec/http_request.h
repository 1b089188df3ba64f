// The head of an HTTP/1.1 request (RFC 9112), parsed strictly and within bounds: a request line of
// method, origin-form target and version, then header fields, each line ended by CR LF, the head by an
// empty line. No folded lines, no bare LF, no control bytes, names that are tokens. What a browser or a
// WebSocket client sends passes; anything else is refused, never guessed at.
//
// Sans-I/O: the board feeds what arrived so far and asks again when more comes. What can never become
// a good head (a bare LF or CR, a NUL) is Malformed as soon as it arrives, not at the bound or the
// time limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace frundak::console {

inline constexpr std::size_t kLongestHttpHead = 8 * 1024;
inline constexpr std::size_t kMostHttpHeaders = 64;

struct HttpRequest {
    std::string method;
    std::string target;                                        // the path and query as sent
    std::string version;                                       // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed

    // The value of a header; several of the same name are joined with ", " as RFC 9110 allows.
    std::optional<std::string> Header(std::string_view lowerName) const;
    std::string Path() const;  // the target without its query
};

enum class HttpHead { Incomplete, Complete, Malformed, TooLarge };

struct HttpParse {
    HttpHead state = HttpHead::Incomplete;
    HttpRequest request;   // when Complete
    std::size_t used = 0;  // bytes of the head, its empty line included, when Complete
};

// The head at the start of `bytes` (more may follow it). Incomplete while no empty line has come and
// the bound is not reached.
HttpParse ParseHttpHead(std::string_view bytes, std::size_t longest = kLongestHttpHead);

// Whether a comma-separated header value (Connection, Upgrade) holds the token, without regard to case.
bool HeaderHasToken(std::string_view value, std::string_view token);
// The items of a comma-separated header value, trimmed, empty ones left out.
std::vector<std::string> HeaderList(std::string_view value);

}  // namespace frundak::console
