#include "sysop/console_view.h"

#include "codec/cp437.h"
#include "codec/json_text.h"

namespace frundak::console::sysop {
namespace {

constexpr const char* kAvailabilityWords[] = {"hours", "available", "away"};

std::string Text(std::string_view cp437) { return JsonString(Cp437TextAsUtf8(cp437)); }

bool Paging(const NodeEntry& entry) { return entry.greeted && entry.state == link::NodeState::Paging; }

std::string NodeObject(const NodeEntry& entry, const std::string& online) {
    return "{\"node\":" + std::to_string(entry.node) + ",\"caller\":" + Text(entry.callerName) +
           ",\"address\":" + Text(entry.callerAddress) + ",\"way\":" + JsonString(WayOf(entry)) +
           ",\"state\":" + JsonString(link::StateName(entry.state)) + ",\"online\":" + online +
           ",\"reason\":" + Text(entry.reason) + ",\"paging\":" + (Paging(entry) ? "true" : "false") + "}";
}

std::string PageObject(const RecentPage& page) {
    return "{\"node\":" + std::to_string(page.node) + ",\"caller\":" + Text(page.caller) +
           ",\"when\":" + std::to_string(page.at) + ",\"how\":" + JsonString(page.outcome) +
           ",\"reason\":" + Text(page.reason) + "}";
}

// The list as the page shows it; the online times only where `now` is given (they change each second,
// which alone is no news).
std::string ListMessage(const ConsoleCore& core, const ConsoleClock::time_point* now) {
    std::string nodes;
    for (const auto& [number, entry] : core.Nodes()) {
        if (!entry.greeted) continue;
        std::string online = "0";
        if (now != nullptr && entry.hasCaller)
            online =
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*now - entry.online).count());
        nodes += (nodes.empty() ? "" : ",") + NodeObject(entry, online);
    }
    std::string pages;
    for (const RecentPage& page : core.RecentPages()) pages += (pages.empty() ? "" : ",") + PageObject(page);
    return "{\"type\":\"nodes\",\"nodes\":[" + nodes + "],\"pages\":[" + pages + "],\"availability\":\"" +
           kAvailabilityWords[static_cast<int>(core.Availability())] +
           "\",\"hours\":" + JsonString(core.HoursText()) + "}";
}

std::string PagingText(const NodeEntry& entry) { return entry.callerName + '\0' + entry.reason; }

}  // namespace

std::string WayOf(const NodeEntry& entry) {
    const std::string_view address = entry.callerAddress;
    if (address.find(" door under ") != std::string_view::npos || address.rfind("door under ", 0) == 0)
        return "door";
    if (address.ends_with(" (ssh)")) return "ssh";
    if (address.ends_with(" (web)")) return "web";
    return "telnet";
}

std::vector<std::string> ConsoleView::Take(const ConsoleCore& core, ConsoleClock::time_point now) {
    std::vector<std::string> messages;
    const std::string list = ListMessage(core, nullptr);
    if (first || list != listSeen) {
        listSeen = list;
        messages.push_back(ListMessage(core, &now));
    }
    // A page that ends, then one that starts: the page rings for the new one last.
    std::map<int, std::string> paging;
    for (const auto& [number, entry] : core.Nodes()) {
        if (Paging(entry)) paging[number] = PagingText(entry);
    }
    for (const auto& [number, text] : pagingSeen) {
        if (!paging.contains(number))
            messages.push_back("{\"type\":\"pageEnded\",\"node\":" + std::to_string(number) + "}");
    }
    for (const auto& [number, text] : paging) {
        const auto seen = pagingSeen.find(number);
        if (seen != pagingSeen.end() && seen->second == text) continue;
        const NodeEntry& entry = core.Nodes().at(number);
        messages.push_back("{\"type\":\"page\",\"node\":" + std::to_string(number) + ",\"caller\":" +
                           Text(entry.callerName) + ",\"reason\":" + Text(entry.reason) + "}");
    }
    pagingSeen = std::move(paging);
    if (first || core.AttachedNode() != attachedSeen || core.ReadOnly() != readOnlySeen) {
        attachedSeen = core.AttachedNode();
        readOnlySeen = core.ReadOnly();
        messages.push_back(attachedSeen == 0
                               ? std::string(R"({"type":"list"})")
                               : "{\"type\":\"attached\",\"node\":" + std::to_string(attachedSeen) +
                                     ",\"readOnly\":" + (readOnlySeen ? "true" : "false") + "}");
    }
    if (core.Bells() != bellsSeen) {
        bellsSeen = core.Bells();
        messages.push_back(R"({"type":"bell"})");
    }
    first = false;
    return messages;
}

}  // namespace frundak::console::sysop
