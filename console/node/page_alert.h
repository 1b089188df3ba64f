// What a node does when its caller's page starts to ring, besides telling its sysop side: it starts the
// sysop's page hook (`--on-page`), and under Synchronet it keeps the board's own page flag
// (`ctrl/syspage.<N>`) while the page rings, so the board's monitor shows the page too. Once every page
// is over, however it ended, it writes the page's line in the host log and keeps the page in the pages
// file, for the sysop who was away. Where the board pushes to the sysop's browsers, it starts the push
// beside the hook (`frundak-host push`, a child that ends by its own deadline), for a page and for a
// message the caller left. It is a source of the node's loop: the hook's runs and the push's are reaped
// as they end, and killed when their time is up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/key_decoder.h"
#include "io/loop.h"
#include "link/frames.h"
#include "node/host_log.h"
#include "node/page_hook.h"
#include "store/page_log.h"

namespace frundak::console {

// Whom a page's push reaches: every subscription within the chat hours (or when a console said the
// sysop is available), outside them only those that asked for pages at any hour, and none while a
// console said the sysop is away.
enum class PushReach { Everyone, AnyHourOnly, Nobody };
PushReach PagePushReach(link::Availability said, bool withinHours);

struct PagePushSettings {
    std::string program;            // this program; empty: no push
    std::vector<std::string> argv;  // argv[0], `push` and what every push takes
    std::chrono::milliseconds limit{};
    std::function<PushReach()> reach = {};  // asked as a page starts; unset: everyone
};

struct PageAlertSettings {
    int node = 0;
    std::string hookProgram;    // empty: no hook
    std::string flagFile;       // empty: no flag file
    std::string dataFolder;     // where the pages file is; empty: pages go to the log alone
    std::string spareFolder;    // for the pages the data folder cannot take (the run folder); may be empty
    std::string sysopUrl = {};  // the sysop's page on this node, for the hook; empty: none
    PagePushSettings push = {};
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
    // The caller left a message (kept, finished or not): a push to the browsers that asked for one.
    void MessageLeft(std::string_view caller, std::string_view subject);
    // The page is over: logged and kept (the node's number filled in).
    void Over(PageRecord page);

    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;

private:
    void Reap(KeyClock::time_point now);
    void Push(const char* kind, PushReach reach, const PageHookValues& values);

    PageAlertSettings settings;
    HostLog& log;
    std::unique_ptr<PageHook> hook;
    bool flagged = false;
};

}  // namespace frundak::console
