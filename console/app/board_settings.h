// board.ini: the board's own settings file in the configuration folder, beside the plug-in's
// frundak.ini. Each key stands for one of the board's options (app/option_table.h), so reading the file
// turns it into options, and the command line, read after them, wins.
//
//   [board]
//   listen = 0.0.0.0:23
//   nodes = 8
//   [hours]
//   daily = 18:00-23:00
//
// A " ; " after a value starts a comment. An unknown section or key, or a value the option refuses, is
// an error naming the file, the line and the key; nothing of a bad file is used. A missing file is no
// error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace frundak::console {

inline constexpr char kBoardFile[] = "board.ini";

struct BoardFileOptions {
    std::vector<std::string> args;  // "--nodes=8", in the file's order
    std::string error;              // "FILE line N: [board] nodes = x: expected ..."
};

// The file's text as options; fileName is how the error names it.
BoardFileOptions BoardFileToOptions(std::string_view text, const std::string& fileName);
BoardFileOptions ReadBoardFile(const std::string& path);

// The board's settings: the command line over the board.ini of the configuration folder it leads to,
// with every path settled. Called at start and again (SIGHUP) for the calls that come after; an empty
// text when all is well, else the error, and then `options` is left as it was.
std::string LoadBoardSettings(const std::vector<std::string>& commandLine, HostOptions& options,
                              bool* sample = nullptr);

}  // namespace frundak::console
