#include "codec/command_line.h"

#include <algorithm>

#include "codec/text.h"

namespace frundak::console {

namespace {

bool Names(const OptionRule& rule, const std::string& name) {
    if (name == rule.name) return true;
    return std::any_of(rule.shortNames.begin(), rule.shortNames.end(),
                       [&](std::string_view shortName) { return EqualsIgnoringCase(name, shortName); });
}

}  // namespace

bool IsOptionWord(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

std::string ReadOption(const std::vector<std::string>& args, std::size_t& i,
                       std::span<const OptionRule> rules) {
    const std::string& arg = args[i];
    // Only a long option carries its value after `=`: `-D` names a file that may hold one.
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const bool hasInline = equals != std::string::npos;
    const std::string name = arg.substr(0, equals);
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [&](const OptionRule& r) { return Names(r, name); });
    if (rule == rules.end()) return "unknown option " + arg;
    std::string value;
    switch (rule->value) {
        case OptionValue::None:
            if (hasInline) return name + ": takes no value";
            break;
        case OptionValue::Required:
            if (hasInline) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return name + ": expected " + std::string(rule->expects) + " after it";
            }
            break;
        case OptionValue::Optional:
            if (hasInline) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size() && rule->takesNext && rule->takesNext(args[i + 1])) {
                value = args[++i];
            }
            break;
    }
    return rule->apply(name, value);
}

}  // namespace frundak::console
