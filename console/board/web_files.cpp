#include "board/web_files.h"

#include <iterator>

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

std::shared_ptr<const std::string> WebFile::Read(std::string* error) const {
    BoundedFile file = ReadBoundedFile(disk, kLargestWebFile, OverBound::Refuse);
    if (file.status != BoundedFile::Status::Read) {
        *error = file.status == BoundedFile::Status::Missing ? disk + " is missing" : file.error;
        return nullptr;
    }
    return std::make_shared<const std::string>(std::move(file.bytes));
}

WebFiles CheckWebFiles(const std::string& folder, const WebFileName* names, std::size_t count,
                       std::size_t largest, std::string_view missing, std::string* error) {
    WebFiles checked;
    for (std::size_t i = 0; i < count; ++i) {
        const WebFileName& name = names[i];
        const std::string path = folder + "/" + std::string(name.file);
        const BoundedFile file = ReadBoundedFile(path, largest, OverBound::Refuse);  // then let go
        if (file.status != BoundedFile::Status::Read) {
            *error = file.status == BoundedFile::Status::Missing ? path + std::string(missing) : file.error;
            return {};
        }
        checked.files.push_back(WebFile{name.path, name.type, path});
    }
    return checked;
}

WebFiles LoadWebFiles(const std::string& folder, std::string* error) {
    return CheckWebFiles(folder, kWebFileNames, std::size(kWebFileNames), kLargestWebFile,
                         ": the caller's web page is missing (the build makes it with npm)", error);
}

}  // namespace frundak::console
