// The caller's page and what it loads: a fixed table of names the board serves from the web folder
// (installed as share/frundak/web, or the build tree's web/), each checked at start and read from disk
// as it is asked for, held only while its answer is on its way: the board keeps none of the page on its
// heap. No part of a request ever becomes a path: a name outside the table is not found.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

struct WebFile {
    std::string_view path;  // as requested, "/" for the page
    std::string_view type;  // its Content-Type
    std::string disk;       // the file's own path
    // Its bytes, read now and shared by the answers that send them; null with *error set when it can
    // be read no more (removed or grown past the bound since the start).
    std::shared_ptr<const std::string> Read(std::string* error) const;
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

// Files of a table, each checked as it would be read (a regular file within the bound); on failure the
// result is empty and *error names the file and why (`missing` for one that is not there).
WebFiles CheckWebFiles(const std::string& folder, const WebFileName* names, std::size_t count,
                       std::size_t largest, std::string_view missing, std::string* error);

// Checks every shipped file; on failure the result is empty and *error names the file and why.
WebFiles LoadWebFiles(const std::string& folder, std::string* error);

}  // namespace frundak::console
