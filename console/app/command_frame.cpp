#include "app/command_frame.h"

#include <exception>

namespace frundak::console {

int RunInFrame(const CommandFrame& frame, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const WordsCheck& words, const std::function<int()>& work) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << frame.usage;
        return 0;
    }
    if (const std::optional<std::string> fault = words(); fault) {
        err << *fault << frame.usage;
        return 2;
    }
    try {
        return work();
    } catch (const std::exception& error) {
        err << frame.failing << error.what() << "\n";
        return 1;
    }
}

}  // namespace frundak::console
