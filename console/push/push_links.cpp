// The links of push_addresses.h made without a URL parser: in the host, not the push module, so that a
// node makes its hook's link without loading libcurl.
#include <string>

#include "push/push_addresses.h"

namespace frundak::console::push {

std::string WebSideUrl(std::string_view address, int port, std::string_view hostName, bool tls) {
    std::string host(address);
    if (host.empty() || host == "0.0.0.0" || host == "::") {
        host = hostName;
    } else if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    std::string url = (tls ? "https://" : "http://") + host;
    if (port != (tls ? 443 : 80)) url += ":" + std::to_string(port);
    return url;
}

std::string SysopPageUrl(std::string_view publicUrl, int node) {
    return std::string(publicUrl) + "/sysop#node=" + std::to_string(node);
}

std::string HostOfUrl(std::string_view publicUrl) {
    const std::size_t start = publicUrl.find("://");
    std::string_view host = start == std::string_view::npos ? publicUrl : publicUrl.substr(start + 3);
    if (host.starts_with('[')) return std::string(host.substr(0, host.find(']') + 1));
    return std::string(host.substr(0, host.find(':')));
}

}  // namespace frundak::console::push
