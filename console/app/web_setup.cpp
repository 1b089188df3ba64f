/*
 * Assembles the board's web side in dependent steps: find the page folder, load its files, get a
 * listening socket, then build the gate over both. The gate is made last, so a failure at any step
 * leaves side.gate null.
 */
#include "app/web_setup.h"

#include <filesystem>

#include "app/paths.h"

namespace frundak::console {

std::string FindWebFolder(const std::string& programFolder) {
    // The installed folder wins over the build tree's when both hold index.html.
    for (const char* relative : {"../share/frundak/web", "../web/page"}) {
        const std::filesystem::path candidate = std::filesystem::path(programFolder) / relative;
        std::error_code error;
        // With an error_code, an unreadable or missing path counts as not found instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate / "index.html", error)) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

bool OpenWebSide(const HostOptions& options, int passedFd, BoardLogSink log, WebSide& side,
                 std::string* error) {
    // Success with a null gate means no web side was asked for; port 0 still counts as asked.
    if (options.webPort < 0 && passedFd < 0) return true;
    const std::string folder = FindWebFolder(ProcessLookupContext().programFolder);
    if (folder.empty()) {
        *error = "--web: the caller's page is not installed beside the program (share/frundak/web)";
        return false;
    }
    side.files = LoadWebFiles(folder, error);
    if (side.files.files.empty()) return false;
    // A passed socket takes precedence, and webAddress and webPort are then ignored.
    side.listener = passedFd >= 0 ? AdoptListener(passedFd, error)
                                  : OpenListener(options.webAddress, options.webPort, error, "--web");
    if (side.listener.fd < 0) {
        *error = "--web: " + *error;
        return false;
    }
    WebGateConfig config;
    config.listenFd = side.listener.fd;
    // The gate gets a pointer into side, so side must outlive it.
    config.files = &side.files;
    config.origins = options.webOrigins;
    config.proxy = options.webProxy;
    side.gate = std::make_unique<WebGate>(std::move(config), std::move(log));
    return true;
}

}  // namespace frundak::console
