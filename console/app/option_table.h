// The options of frundak-host as one table, an entry an option (app/option_table.cpp): the rule that
// reads it, what --help and the man page say of it, the key of board.ini that stands for it, and whom
// the board hands it on to as it stands once settled (every node, the SSH nodes, its own console, the
// consoles of a sysop's page). The parser, the help, the man pages, board.ini and the board's
// pass-through are all made from it, so none of them can know an option the others do not.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "codec/command_line.h"

namespace frundak::console {

// An option as --help lists it.
struct OptionInfo {
    std::string_view name;   // "--listen"
    std::string_view value;  // "ADDR:PORT"; empty for a switch
    std::string_view help;   // what it does and its default: one paragraph, for --help and the man page
};

// The options the sysop is told of (the board's, and the node's and the console's where they share
// them), in --help's order; the board's own words to the processes it starts are left out.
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

// Every key board.ini may hold, by section ([board], [ssh], [web], [hours], [chat]).
std::span<const FileKey> BoardFileKeys();
// "board, ssh, web, hours, chat": the sections, as an error names them.
std::string FileSectionsText();

// The rules that read every option of the table into `options` (with the rules every node process
// reads alike, door/node_folders.h, for the places and the charset).
std::vector<OptionRule> HostOptionRules(HostOptions& options);

// Whom the board hands an option on to.
enum class HandedTo {
    Nodes,         // every node it starts
    SshNodes,      // an SSH caller's node, besides
    Console,       // the sysop console on the board's own terminal
    PageConsoles,  // a console it starts for a sysop's page
};

// The options as they stand in `options`, as arguments for those the board hands them to.
std::vector<std::string> HandedOn(const HostOptions& options, HandedTo to);

// The days [hours] and --hours know: daily, monday..sunday.
bool IsHoursDay(std::string_view day);

// One option as --help shows it: the name and its value in a column, the help wrapped beside it.
std::string HelpEntry(const OptionInfo& option);

}  // namespace frundak::console
