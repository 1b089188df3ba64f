// libcurl's URL parser as the push module reads addresses with it (push_origin.cpp, push_addresses.cpp):
// a parsed URL that frees itself, and one part of it as text.
//
//   const std::unique_ptr<CURLU, UrlFree> url(curl_url());
//   const std::string host = UrlPart(url.get(), CURLUPART_HOST);
#pragma once

#include <curl/curl.h>

#include <string>

namespace frundak::console::push {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part as libcurl gives it; empty when the URL has none.
inline std::string UrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace frundak::console::push
