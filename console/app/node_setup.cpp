#include "app/node_setup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/paths.h"
#include "app/systemd.h"

namespace frundak::console {

std::unique_ptr<HostLog> OpenHostLog(const HostOptions& options, std::string* error) {
    auto log = std::make_unique<HostLog>(options.dataFolder + "/" + kLogFile);
    if (!log->Ok()) {
        *error = log->Path() + ": the host log cannot be written (" + log->Error() + ")";
        return nullptr;
    }
    if (IsJournalStream(STDERR_FILENO)) log->AlsoToJournal(STDERR_FILENO);
    // A node's lines name it: the log is shared by the board and every node.
    if (options.node > 0) log->SetSource("node " + std::to_string(options.node));
    return log;
}

std::unique_ptr<LinkSysop> OpenLinkSysop(const HostOptions& options, int node, HostLog& log,
                                         const std::string& who, std::string* error) {
    try {
        return std::make_unique<LinkSysop>(options.runFolder, node,
                                           [&log](std::string_view note) { log.Write(kLogNote, note); });
    } catch (const std::exception& fault) {
        log.Write(kLogError, who + ": " + fault.what());
        *error = fault.what();
        return nullptr;
    }
}

PageEvents PageEventsFor(SysopSide& sysop, PageAlert& alert, NodeChannels& channels) {
    return PageEvents{[&sysop, &alert, &channels](std::string_view reason) {
                          sysop.PageStarted(reason);
                          alert.Started(channels.CallerName(), reason);
                      },
                      [&sysop, &alert] {
                          sysop.PageEnded();
                          alert.Ended();
                      }};
}

ChatEvents ChatEventsFor(ChatRecord& record) {
    return ChatEvents{[&record] { record.Started(); }, [&record](const NodeKey& key) { record.Key(key); },
                      [&record] { record.Ended(); }};
}

std::string SetUpNode(HostOptions& options, NodeSetup& setup) {
    if (std::string error = SettlePaths(options, &setup.sampleConfig); !error.empty()) return error;
    if (std::string error; !setup.plugin.Open(options.pluginFile, &error)) return error;
    if (chdir(options.dataFolder.c_str()) != 0)
        return options.dataFolder + ": cannot work in this folder (" + std::strerror(errno) + ")";
    std::string error;
    setup.log = OpenHostLog(options, &error);
    return error;
}

}  // namespace frundak::console
