#include "app/node_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "app/paths.h"
#include "app/systemd.h"
#include "codec/chat_hours.h"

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

std::function<std::string()> AwayNoticeFor(const HostOptions& options, const LinkSysop& sysop) {
    return [hours = ChatHoursOf(options.hours), &sysop]() -> std::string {
        const link::Availability said = sysop.Server().AvailabilitySaid();
        if (said == link::Availability::Available) return {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const WeekMinute minute{(local.tm_wday + 6) % 7, local.tm_hour * 60 + local.tm_min};
        if (said == link::Availability::ByTheHours && WithinHours(hours, minute)) return {};
        return AwayText(hours, minute.day);
    };
}

std::string PeerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char text[INET6_ADDRSTRLEN] = "?";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return text;
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    }
    return text;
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
