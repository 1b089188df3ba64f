// Stub: to be written.
#include "admin_commands.h"

namespace frundak::console {

int RunMessagesCommand(const std::string&, const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "frundak-host: the message base is not built yet\n";
    return 1;
}

int RunUnlockCommand(const std::string&, const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "frundak-host: lock-outs are not built yet\n";
    return 1;
}

std::string MessageBasePath(const std::string& dataFolder) { return dataFolder + "/messages.db"; }
std::string LockoutStorePath(const std::string& dataFolder) { return dataFolder + "/lockouts.db"; }

}  // namespace frundak::console
