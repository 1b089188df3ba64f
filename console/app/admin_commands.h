// The sysop's commands of frundak-host besides running the node: `messages` and `unlock`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace frundak::console {

// `frundak-host messages [ID]`: lists the message base, or shows one message. Returns the exit code.
int RunMessagesCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                       std::ostream& err);

// `frundak-host unlock NAME`: lifts a lock-out. Returns the exit code.
int RunUnlockCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err);

}  // namespace frundak::console
