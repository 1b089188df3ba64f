// Menu function 39: a text or ANSI file shown to the caller and on the local screen.
//
// A name without a folder is looked for in the `text` folder of the configuration folder; a name
// without an extension is tried with .ans, then .asc, then .txt, and last as it stands. Where the exact
// name is not there, a name that differs only in letter case is taken, as DOS would.
//
// When the caller typed any key of the name, it must be a plain name whose file, links followed, lies
// in the text folder; any other is answered as a missing file. Only regular files are shown, and of
// those only the first 8 MiB.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/node_io.h"

namespace frundak::console {

inline constexpr int kTextPageRows = 23;  // row 24 holds the pause prompt, row 25 the status line
inline constexpr int kTextColumns = 80;

struct TextFileLookup {
    std::optional<std::filesystem::path> found;
    std::vector<std::filesystem::path> tried;  // in order
};

TextFileLookup FindTextFile(const std::string& configFolder, std::string_view name);

// True for the files sent as they are (ANSI art); the others are plain text, shown a page at a time.
bool IsAnsiFile(const std::filesystem::path& file);

// Plain text as screen lines: up to the DOS end-of-file byte (CTRL-Z), carriage returns dropped, tabs
// expanded to the next multiple of 8 columns.
std::vector<std::string> PlainTextLines(std::string_view text);

// Shows the file that the name stands for; the end and a missing file wait for a key.
void RunTextShow(NodeIo& io, std::string_view name);

}  // namespace frundak::console
