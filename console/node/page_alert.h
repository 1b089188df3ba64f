// What a node does when its caller's page starts to ring, besides telling its sysop side: it starts the
// sysop's page hook (`--on-page`), and under Synchronet it keeps the board's own page flag
// (`ctrl/syspage.<N>`) while the page rings, so the board's monitor shows the page too. Once every page
// is over, however it ended, it writes the page's line in the host log and keeps the page in the pages
// file, for the sysop who was away. It is a source of the node's loop: the hook's runs are reaped as they
// end, and killed when their time is up.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "codec/key_decoder.h"
#include "io/loop.h"
#include "node/host_log.h"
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

class PageAlert : public io::Source {
public:
    PageAlert(PageAlertSettings settings, HostLog& log);
    ~PageAlert() override;
    PageAlert(const PageAlert&) = delete;
    PageAlert& operator=(const PageAlert&) = delete;

    void Started(std::string_view caller, std::string_view reason);
    void Ended();
    // The page is over: logged and kept (the node's number filled in).
    void Over(PageRecord page);

    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;

private:
    void Reap(KeyClock::time_point now);

    PageAlertSettings settings;
    HostLog& log;
    std::unique_ptr<PageHook> hook;
    bool flagged = false;
};

}  // namespace frundak::console
