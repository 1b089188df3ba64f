// One way to read a command line: a table of options, each with its names, whether it takes a value and
// what it does with it. The board's options and the door's are both read by it, so `--name=VALUE`,
// `--name VALUE`, a missing value and an unknown option come out alike everywhere.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

enum class OptionValue {
    None,      // a switch: `--stdio`; `--stdio=x` is an error
    Required,  // `--node N` or `--node=N`
    Optional,  // `--man [5]`: the next argument is the value only when the rule's takesNext says so
};

struct OptionRule {
    std::string_view name;                     // "--node", matched as written
    std::vector<std::string_view> shortNames;  // "-N", "-SOCKET": matched in any letter case
    OptionValue value = OptionValue::None;
    std::string_view expects;                           // "a number": "--node: expected a number after it"
    std::function<bool(const std::string&)> takesNext;  // Optional: whether the next argument is its value
    // Takes the value (empty for a switch, or an Optional one not given) under the name as it was typed;
    // returns an error, empty when good.
    std::function<std::string(const std::string& name, const std::string& value)> apply;
};

// Whether `arg` is an option rather than a word: a dash and something after it.
bool IsOptionWord(const std::string& arg);

// Reads the option args[i] against `rules`, and its value; advances i past the value it took. Returns
// the error ("unknown option ARG" for one no rule names), empty when good.
std::string ReadOption(const std::vector<std::string>& args, std::size_t& i,
                       std::span<const OptionRule> rules);

}  // namespace frundak::console
