#include "node/key_queue.h"

#include <algorithm>

namespace frundak::console {

std::optional<NodeKey> KeyQueue::Take(bool charactersOnly) {
    while (!keys.empty()) {
        const NodeKey key = keys.front().key;
        keys.pop_front();
        if (charactersOnly && key.code > 0xFF) continue;
        if (key.side == KeySide::Caller) ++callerKeysTaken;
        return key;
    }
    return std::nullopt;
}

std::optional<NodeKey> KeyQueue::TakeLocal(bool charactersOnly) {
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->key.side != KeySide::Local) {
            ++it;
            continue;
        }
        const NodeKey key = it->key;
        it = keys.erase(it);
        if (charactersOnly && key.code > 0xFF) continue;
        return key;
    }
    return std::nullopt;
}

bool KeyQueue::HasLocal() const {
    return std::any_of(keys.begin(), keys.end(),
                       [](const Queued& queued) { return queued.key.side == KeySide::Local; });
}

void KeyQueue::Drop(KeySide side) {
    std::erase_if(keys, [side](const Queued& queued) { return queued.key.side == side; });
}

void KeyQueue::Clear() {
    keys.clear();
    callerKeysTaken = 0;
}

std::optional<KeyClock::time_point> KeyQueue::OldestArrival() const {
    if (keys.empty()) return std::nullopt;
    return keys.front().at;  // pushed in the order they came
}

}  // namespace frundak::console
