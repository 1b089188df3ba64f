// What every node process settles before it serves its call (a node of the board, a door, a local run):
// its folders, the plug-in file, the data folder as its current folder (the plug-in's dump file goes
// there), and the host log, also to the journal under systemd.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "app/options.h"
#include "board/listener.h"  // PeerAddress, for the caller a node or a door is handed
#include "node/chat_record.h"
#include "node/host_log.h"
#include "node/link_sysop.h"
#include "node/node_channels.h"
#include "node/page_alert.h"
#include "node/plugin_loader.h"
#include "node/services.h"
#include "node/sysop_side.h"

namespace frundak::console {

inline constexpr char kProgram[] = "frundak-host";
inline constexpr char kLogFile[] = "frundak-host.log";
// A log file asked for by name: under systemd, beside the journal; elsewhere, in place of the data
// folder's frundak-host.log.
inline constexpr char kLogFileVariable[] = "FRUNDAK_LOG_FILE";

struct NodeSetup {
    PluginFile plugin;
    std::unique_ptr<HostLog> log;
    bool sampleConfig = false;  // the configuration in use is the shipped sample
    std::string sampleFolder;   // the shipped sample, for what the configuration folder lacks; may be empty
};

// Fills the options' paths and opens what a node needs; an empty text when all is well, else the error.
std::string SetUpNode(HostOptions& options, NodeSetup& setup);

// Opens the host log: the journal alone when stderr is one, else frundak-host.log in the data folder;
// the file $FRUNDAK_LOG_FILE names in either case. Null when it cannot be written, with *error saying so.
std::unique_ptr<HostLog> OpenHostLog(const HostOptions& options, std::string* error);

// The node's end of the sysop link (node<N>.sock in the run folder), its notes in the log; null when it
// cannot be opened, with the fault logged under `who` ("Node 3") and said in *error.
std::unique_ptr<LinkSysop> OpenLinkSysop(const HostOptions& options, int node, HostLog& log,
                                         const std::string& who, std::string* error);

// The page rings on the sysop's side, in the hook and in the board's own flag file; once over, it is
// logged and kept in the pages file.
PageEvents PageEventsFor(SysopSide& sysop, PageAlert& alert, NodeChannels& channels);
// The chat's events as the transcript takes them.
ChatEvents ChatEventsFor(ChatRecord& record);

// What a caller who pages is told while the sysop is not available: outside the chat hours of the
// options, unless a console said the sysop is available now, or always when a console said away. The
// clock gives the moment of the page (the wall clock's, unless a test gives its own).
using WallClock = std::function<std::time_t()>;
std::function<std::string()> AwayNoticeFor(
    const HostOptions& options, const LinkSysop& sysop, WallClock clock = [] { return std::time(nullptr); });

}  // namespace frundak::console
