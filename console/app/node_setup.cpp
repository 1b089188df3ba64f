/*
 * Settles what a node process stands on and makes the callbacks that tie its parts together.
 * SetUpNode runs first, since the log it opens is what the link and the run-time write to. The
 * page, chat and away callbacks keep references to the objects they are given, so those objects
 * must live as long as the callbacks do.
 */
#include "app/node_setup.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/paths.h"
#include "app/systemd.h"
#include "codec/chat_hours.h"

namespace frundak::console {

std::unique_ptr<HostLog> OpenHostLog(const HostOptions& options, std::string* error) {
    // The journal keeps, stamps and rotates the log of a service: a file beside it would only grow.
    const bool journal = IsJournalStream(STDERR_FILENO);
    // A variable set to nothing counts as unset. Under the journal the path then stays empty,
    // which leaves the journal alone; elsewhere it is the data folder's log.
    const char* asked = std::getenv(kLogFileVariable);
    const std::string path = asked != nullptr && *asked != '\0' ? std::string(asked)
                             : journal                          ? std::string()
                                                                : options.dataFolder + "/" + kLogFile;
    auto log = std::make_unique<HostLog>(path);
    if (!log->Ok()) {
        *error = log->Path() + ": the host log cannot be written (" + log->Error() + ")";
        return nullptr;
    }
    if (journal) log->AlsoToJournal(STDERR_FILENO);
    // A node's lines name it: the log is shared by the board and every node.
    if (options.node > 0) log->SetSource("node " + std::to_string(options.node));
    return log;
}

std::unique_ptr<LinkSysop> OpenLinkSysop(const HostOptions& options, int node, HostLog& log,
                                         const std::string& who, std::string* error) {
    // LinkSysop tells a failure by throwing; here it becomes a null pointer and a text, so callers
    // need no handler. The log is captured by reference and must outlive the link.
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
                      },
                      [&alert](const PageRecord& page) { alert.Over(page); }};
}

ChatEvents ChatEventsFor(ChatRecord& record) {
    return ChatEvents{[&record] { record.Started(); }, [&record](const NodeKey& key) { record.Key(key); },
                      [&record] { record.Ended(); }};
}

std::function<std::string()> AwayNoticeFor(const HostOptions& options, const LinkSysop& sysop,
                                           WallClock clock) {
    // The hours are worked out once, here, while the availability is asked anew at each page, so a
    // console's change counts from the next page on. With hours of 18:00-22:00, a page at 19:00
    // gets an empty text by the hours, but the away text when a console said away; at 23:00 only
    // Available keeps it empty.
    return [hours = ChatHoursOf(options.hours), &sysop, clock = std::move(clock)]() -> std::string {
        const link::Availability said = sysop.Server().AvailabilitySaid();
        if (said == link::Availability::Available) return {};
        const WeekMinute minute = LocalWeekMinute(clock());
        if (said == link::Availability::ByTheHours && WithinHours(hours, minute)) return {};
        return AwayText(hours, minute.day);
    };
}

std::string SetUpNode(HostOptions& options, NodeSetup& setup) {
    std::string modeNote;
    if (std::string error = SettlePaths(options, &setup.sampleConfig, &modeNote); !error.empty())
        return error;
    // Made absolute before the chdir below, after which a relative folder would point somewhere
    // else.
    if (const std::string sample = FindSampleFolder(ProcessLookupContext()); !sample.empty())
        setup.sampleFolder = std::filesystem::absolute(sample).lexically_normal().string();
    if (std::string error; !setup.plugin.Open(options.pluginFile, &error)) return error;
    if (chdir(options.dataFolder.c_str()) != 0)
        return options.dataFolder + ": cannot work in this folder (" + std::strerror(errno) + ")";
    std::string error;
    setup.log = OpenHostLog(options, &error);
    // The note was found before there was a log, so it waits in modeNote until one is open. If the
    // log failed to open, error holds the reason and is returned.
    if (setup.log && !modeNote.empty()) setup.log->Write(kLogError, modeNote);
    return error;
}

}  // namespace frundak::console
