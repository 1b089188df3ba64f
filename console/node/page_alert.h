// What a node does when its caller's page starts to ring, besides telling its sysop side: it starts the
// sysop's page hook (`--on-page`), and under Synchronet it keeps the board's own page flag
// (`ctrl/syspage.<N>`) while the page rings, so the board's monitor shows the page too. Once every page
// is over, however it ended, it writes the page's line in the host log and keeps the page in the pages
// file, for the sysop who was away.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "node/host_log.h"
#include "node/loop_watch.h"
#include "node/page_hook.h"
#include "store/page_log.h"

namespace frundak::console {

struct PageAlertSettings {
    int node = 0;
    std::string hookProgram;  // empty: no hook
    std::string flagFile;     // empty: no flag file
    std::string dataFolder;   // where the pages file is; empty: pages go to the log alone
    std::string spareFolder;  // for the pages the data folder cannot take (the run folder); may be empty
};

// The page's line in the host log: "Page by Ann (127.0.0.1): not answered; reason "printer on fire"".
std::string PageLogText(const PageRecord& page);

class PageAlert : public LoopWatch {
public:
    PageAlert(PageAlertSettings settings, HostLog& log);
    ~PageAlert() override;
    PageAlert(const PageAlert&) = delete;
    PageAlert& operator=(const PageAlert&) = delete;

    void Started(std::string_view caller, std::string_view reason);
    void Ended();
    // The page is over: logged and kept (the node's number filled in).
    void Over(PageRecord page);

    void AppendPollFds(std::vector<pollfd>& fds) const override;
    void Service(std::span<const pollfd> fds, KeyClock::time_point now) override;
    std::optional<KeyClock::time_point> Deadline() const override;

private:
    void Reap(KeyClock::time_point now);

    PageAlertSettings settings;
    HostLog& log;
    std::unique_ptr<PageHook> hook;
    bool flagged = false;
};

}  // namespace frundak::console
