#include "node/call_activity.h"

#include <iterator>

namespace frundak::console {
namespace {

struct ActivityEntry {
    std::string_view text;
    link::NodeState state;
};

// In the enum's order.
constexpr ActivityEntry kActivities[] = {
    {"waiting for a caller", link::NodeState::Waiting},
    {"logging in", link::NodeState::LoggingIn},
    {"at the menu", link::NodeState::Menu},
    {"paging the sysop", link::NodeState::Menu},
    {"in the chat", link::NodeState::Chat},
    {"writing a message", link::NodeState::Message},
    {"receiving a file", link::NodeState::Chat},
    {"reading a file", link::NodeState::Chat},
    {"in a host function", link::NodeState::Chat},
};
static_assert(std::size(kActivities) == static_cast<std::size_t>(CallActivity::HostFunction) + 1);

const ActivityEntry& EntryOf(CallActivity activity) {
    const auto index = static_cast<std::size_t>(activity);
    return kActivities[index < std::size(kActivities) ? index : 0];
}

}  // namespace

std::string_view ActivityText(CallActivity activity) { return EntryOf(activity).text; }

link::NodeState LinkStateOf(CallActivity activity, bool paging) {
    if (paging) return link::NodeState::Paging;
    return EntryOf(activity).state;
}

}  // namespace frundak::console
