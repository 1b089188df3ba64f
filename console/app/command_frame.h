// What every sysop command of frundak-host has around its work (messages, unlock, chats, pages, init,
// sysop-passwd): --help or -h first prints its usage; words it cannot take print what is wrong with
// them and the usage, exit 2; an error its work throws is one line on the error stream, exit 1.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

struct CommandFrame {
    std::string_view usage;
    std::string_view failing;  // what a thrown error's line starts with: "frundak-host: "
};

// What is wrong with a command's words: nothing (nullopt), or a line to print before the usage (empty
// when the usage says it all).
using WordsCheck = std::function<std::optional<std::string>()>;

// Runs the work in the frame; returns the exit code (the work's own, once the words are good).
int RunInFrame(const CommandFrame& frame, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const WordsCheck& words, const std::function<int()>& work);

}  // namespace frundak::console
