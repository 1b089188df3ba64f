#include "app/node_setup.h"

#include <unistd.h>

#include "app/paths.h"
#include "app/systemd.h"

namespace frundak::console {

std::unique_ptr<HostLog> OpenHostLog(const HostOptions& options, std::string* error) {
    auto log = std::make_unique<HostLog>(options.dataFolder + "/" + kLogFile);
    if (!log->Ok()) {
        *error = log->Path() + ": the host log cannot be written";
        return nullptr;
    }
    if (IsJournalStream(STDERR_FILENO)) log->AlsoToJournal(STDERR_FILENO);
    return log;
}

std::string SetUpNode(HostOptions& options, NodeSetup& setup) {
    if (std::string error = SettlePaths(options, &setup.sampleConfig); !error.empty()) return error;
    if (std::string error; !setup.plugin.Open(options.pluginFile, &error)) return error;
    if (chdir(options.dataFolder.c_str()) != 0) return options.dataFolder + ": cannot work in this folder";
    std::string error;
    setup.log = OpenHostLog(options, &error);
    return error;
}

}  // namespace frundak::console
