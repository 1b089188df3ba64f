#include "codec/http_request.h"

#include <algorithm>
#include <cctype>

#include "codec/text.h"

namespace frundak::console {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// OWS of RFC 9110, section 5.6.3: what may stand around a field's value and a list's items.
constexpr std::string_view kOptionalWhiteSpace = " \t";

// tchar of RFC 9110, section 5.6.2.
bool IsTokenChar(unsigned char c) {
    if (std::isalnum(c) != 0) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

// Field values may hold visible characters, spaces, tabs and bytes above 127; no other control byte.
bool IsFieldValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
    });
}

// A target in origin form: "/" and visible characters, nothing else.
bool IsOriginForm(std::string_view target) {
    return !target.empty() && target.front() == '/' && std::all_of(target.begin(), target.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f;
    });
}

// A NUL, an LF without its CR or a CR without its LF never turns into a good head, however much more
// comes: say so at once rather than at the bound or the time limit. (RFC 9112, 2.2 lets a server take a
// bare LF as a line end; this one does not, so that it reads every head as a proxy in front of it does.)
bool NeverAHead(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0') return true;
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') return true;
    }
    return false;
}

bool ParseRequestLine(std::string_view line, HttpRequest& request) {
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return false;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    request.version = std::string(line.substr(second + 1));
    return IsToken(request.method) && IsOriginForm(request.target) &&
           (request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
}

bool ParseField(std::string_view line, HttpRequest& request) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);  // no space before the colon (RFC 9112, 5.1)
    const std::string_view value = Trimmed(line.substr(colon + 1), kOptionalWhiteSpace);
    if (!IsToken(name) || !IsFieldValue(value)) return false;
    request.headers.emplace_back(Lower(name), std::string(value));
    return true;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view lowerName) const {
    std::optional<std::string> joined;
    for (const auto& [name, value] : headers) {
        if (name != lowerName) continue;
        joined = joined ? *joined + ", " + value : value;
    }
    return joined;
}

std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

HttpParse ParseHttpHead(std::string_view bytes, std::size_t longest) {
    HttpParse parse;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos || end + 4 > longest) {
        parse.state = bytes.size() >= longest ? HttpHead::TooLarge : HttpHead::Incomplete;
        if (NeverAHead(bytes.substr(0, longest))) parse.state = HttpHead::Malformed;
        return parse;
    }
    const std::string_view head = bytes.substr(0, end + 2);
    parse.state = HttpHead::Malformed;
    std::size_t start = 0;
    for (bool first = true; start < head.size(); first = false) {
        const std::size_t stop = head.find(kLineEnd, start);
        const std::string_view line = head.substr(start, stop - start);
        if (line.find('\n') != std::string_view::npos || line.find('\r') != std::string_view::npos)
            return parse;
        if (first ? !ParseRequestLine(line, parse.request) : !ParseField(line, parse.request)) return parse;
        if (parse.request.headers.size() > kMostHttpHeaders) return parse;
        start = stop + kLineEnd.size();
    }
    parse.state = HttpHead::Complete;
    parse.used = end + 4;
    return parse;
}

std::vector<std::string> HeaderList(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view item = Trimmed(value.substr(0, comma), kOptionalWhiteSpace);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return items;
}

bool HeaderHasToken(std::string_view value, std::string_view token) {
    const std::string wanted = Lower(token);
    for (const std::string& item : HeaderList(value)) {
        if (Lower(item) == wanted) return true;
    }
    return false;
}

}  // namespace frundak::console
