#include "link/node_state.h"

#include <iterator>

namespace frundak::console::link {
namespace {

struct StateEntry {
    std::string_view name;
    NodeState listed;  // as the node lists hear it
};

// In the enum's order.
constexpr StateEntry kStates[] = {
    {"waiting", NodeState::Waiting},       {"logging in", NodeState::LoggingIn},
    {"at the menu", NodeState::Menu},      {"paging", NodeState::Paging},
    {"in chat", NodeState::Chat},          {"writing a message", NodeState::Message},
    {"paging the sysop", NodeState::Menu}, {"receiving a file", NodeState::Chat},
    {"reading a file", NodeState::Chat},   {"in a host function", NodeState::Chat},
};
static_assert(std::size(kStates) == static_cast<std::size_t>(NodeState::HostFunction) + 1);

const StateEntry* EntryOf(NodeState state) {
    const auto index = static_cast<std::size_t>(state);
    return index < std::size(kStates) ? &kStates[index] : nullptr;
}

}  // namespace

std::string_view StateName(NodeState state) {
    const StateEntry* entry = EntryOf(state);
    return entry != nullptr ? entry->name : "unknown";
}

NodeState ListedState(NodeState state, bool paging) {
    if (paging) return NodeState::Paging;
    const StateEntry* entry = EntryOf(state);
    return entry != nullptr ? entry->listed : state;
}

}  // namespace frundak::console::link
