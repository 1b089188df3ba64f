#include "board/web_files.h"

#include "store/bounded_file.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLargestWebFile = 8 * 1024 * 1024;

}  // namespace

const WebFileName kWebFileNames[10] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/dos_screen.js", "dos_screen.js", "text/javascript; charset=utf-8"},
    {"/page.js", "page.js", "text/javascript; charset=utf-8"},
    {"/page.css", "page.css", "text/css; charset=utf-8"},
    {"/xterm/xterm.js", "xterm/xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm/xterm.css", "xterm/xterm.css", "text/css; charset=utf-8"},
    {"/xterm/addon-fit.js", "xterm/addon-fit.js", "text/javascript; charset=utf-8"},
    {"/xterm/addon-webgl.js", "xterm/addon-webgl.js", "text/javascript; charset=utf-8"},
    {"/font/vt323.woff2", "font/vt323.woff2", "font/woff2"},
    {"/favicon.ico", "favicon.ico", "image/x-icon"},
};

const WebFile* WebFiles::Find(std::string_view path) const {
    for (const WebFile& file : files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

WebFiles LoadWebFiles(const std::string& folder, std::string* error) {
    WebFiles loaded;
    for (const WebFileName& name : kWebFileNames) {
        const std::string path = folder + "/" + std::string(name.file);
        BoundedFile file = ReadBoundedFile(path, kLargestWebFile, OverBound::Refuse);
        if (file.status != BoundedFile::Status::Read) {
            *error = file.status == BoundedFile::Status::Missing
                         ? path + ": the caller's web page is missing (the build makes it with npm)"
                         : file.error;
            return {};
        }
        loaded.files.push_back(WebFile{name.path, name.type, std::move(file.bytes)});
    }
    return loaded;
}

}  // namespace frundak::console
