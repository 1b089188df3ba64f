#include "door/node_folders.h"

#include "codec/text.h"

namespace frundak::console {

std::vector<OptionRule> NodeOptionRules(NodeFolders& places, std::optional<Charset>& charset) {
    std::vector<OptionRule> rules;
    for (std::string_view name : {"--config", "--data", "--run", "--plugin", "--on-page"}) {
        std::string* place = places.Place(name);
        const bool hook = name == "--on-page";
        rules.push_back({name,
                         {},
                         OptionValue::Required,
                         hook                 ? "a program"
                         : name == "--plugin" ? "a file"
                                              : "a folder",
                         {},
                         [place, hook](const std::string& typed, const std::string& value) -> std::string {
                             if (value.empty())
                                 return hook ? "--on-page: the program's name is empty"
                                             : typed + ": the name is empty";
                             *place = value;
                             return {};
                         }});
    }
    rules.push_back({"--charset",
                     {},
                     OptionValue::Required,
                     "auto, cp437 or utf8",
                     {},
                     [&charset](const std::string&, const std::string& value) -> std::string {
                         const std::string name = Lower(value);
                         if (name == "auto") {
                             charset.reset();
                         } else if (name == "cp437") {
                             charset = Charset::Cp437;
                         } else if (name == "utf8" || name == "utf-8") {
                             charset = Charset::Utf8;
                         } else {
                             return "--charset: expected auto, cp437 or utf8, not \"" + value + "\"";
                         }
                         return {};
                     }});
    return rules;
}

}  // namespace frundak::console
