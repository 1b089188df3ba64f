#include "node/node_events.h"

#include <algorithm>

namespace frundak::console {
namespace {

bool IsKey(const NodeEvent& event) { return std::holds_alternative<NodeKey>(event); }

bool IsLocalKey(const NodeEvent& event) {
    const NodeKey* key = std::get_if<NodeKey>(&event);
    return key != nullptr && key->side == KeySide::Local;
}

}  // namespace

std::optional<SysopCommand> SysopCommandOf(uint16_t code) {
    switch (code) {
        case pc_key::kAltC:
            return SysopCommand::Chat;
        case pc_key::kAltH:
            return SysopCommand::HangUp;
        case pc_key::kAltL:
            return SysopCommand::LockOut;
        default:
            return std::nullopt;
    }
}

void NodeEvents::Push(NodeEvent event) {
    if (IsKey(event)) ++keyCount;
    events.push_back(event);
}

// The first key that `wanted` picks, taken out; extended keys before it are dropped when only
// characters are asked for.
std::optional<NodeKey> NodeEvents::TakeFirst(bool (*wanted)(const NodeEvent&), bool charactersOnly) {
    for (auto it = events.begin(); it != events.end();) {
        if (!wanted(*it)) {
            ++it;
            continue;
        }
        const NodeKey key = std::get<NodeKey>(*it);
        it = events.erase(it);
        --keyCount;
        if (charactersOnly && key.code > 0xFF) continue;
        if (key.side == KeySide::Caller) ++callerKeysTaken;
        return key;
    }
    return std::nullopt;
}

std::optional<NodeKey> NodeEvents::Take(bool charactersOnly) { return TakeFirst(IsKey, charactersOnly); }

std::optional<NodeKey> NodeEvents::TakeLocal(bool charactersOnly) {
    return TakeFirst(IsLocalKey, charactersOnly);
}

std::optional<NodeEvent> NodeEvents::TakeCallEvent() {
    const auto it = std::find_if_not(events.begin(), events.end(), IsKey);
    if (it == events.end()) return std::nullopt;
    const NodeEvent event = *it;
    events.erase(it);
    return event;
}

bool NodeEvents::HasCallEvent() const { return !std::all_of(events.begin(), events.end(), IsKey); }

bool NodeEvents::HasLocal() const { return std::any_of(events.begin(), events.end(), IsLocalKey); }

void NodeEvents::Drop(KeySide side) {
    keyCount -= std::erase_if(events, [side](const NodeEvent& event) {
        const NodeKey* key = std::get_if<NodeKey>(&event);
        return key != nullptr && key->side == side;
    });
}

void NodeEvents::Clear() {
    events.clear();
    keyCount = 0;
    callerKeysTaken = 0;
}

}  // namespace frundak::console
