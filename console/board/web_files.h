// The caller's page and what it loads: a fixed table of names the board serves, each read once at
// start from the web folder (installed as share/frundak/web, or the build tree's web/). No part of a
// request ever becomes a path: a name outside the table is not found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

struct WebFile {
    std::string_view path;  // as requested, "/" for the page
    std::string_view type;  // its Content-Type
    std::string body;
};

struct WebFiles {
    std::vector<WebFile> files;
    const WebFile* Find(std::string_view path) const;
};

// The shipped names, each relative to the web folder.
struct WebFileName {
    std::string_view path;
    std::string_view file;
    std::string_view type;
};
extern const WebFileName kWebFileNames[10];

// Reads every shipped file; on failure the result is empty and *error names the file and why.
WebFiles LoadWebFiles(const std::string& folder, std::string* error);

}  // namespace frundak::console
