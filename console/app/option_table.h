// The board's options as one table: what --help lists, what the man page says, and which key of
// board.ini stands for each. Parsing is options.cpp's rules; this is what the sysop reads about them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace frundak::console {

struct OptionInfo {
    std::string_view name;   // "--listen"
    std::string_view value;  // "ADDR:PORT"; empty for a switch
    std::string_view help;   // what it does and its default: one paragraph, for --help and the man page
};

// The options of the board (and of the node and the console where they share them), in --help's order.
std::span<const OptionInfo> BoardOptions();

// How a key of board.ini becomes its option.
enum class FileKeyKind {
    Value,    // key = VALUE gives --option=VALUE
    Switch,   // key = yes gives --option; no leaves it out
    Inverse,  // key = no gives --option (follow = no is --no-follow); yes leaves it out
    Day,      // [hours] KEY = RANGES gives --hours=KEY=RANGES
};

struct FileKey {
    std::string_view section;
    std::string_view key;
    std::string_view option;
    FileKeyKind kind;
};

// Every key board.ini may hold, by section.
std::span<const FileKey> BoardFileKeys();

// One option as --help shows it: the name and its value in a column, the help wrapped beside it.
std::string HelpEntry(const OptionInfo& option);

}  // namespace frundak::console
