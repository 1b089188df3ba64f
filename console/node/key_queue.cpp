#include "node/key_queue.h"

#include <algorithm>

namespace frundak::console {

std::optional<NodeKey> KeyQueue::Take(bool charactersOnly) {
    while (!keys.empty()) {
        const NodeKey key = keys.front();
        keys.pop_front();
        if (charactersOnly && key.code > 0xFF) continue;
        if (key.side == KeySide::Caller) ++callerKeysTaken;
        return key;
    }
    return std::nullopt;
}

std::optional<NodeKey> KeyQueue::TakeLocal(bool charactersOnly) {
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->side != KeySide::Local) {
            ++it;
            continue;
        }
        const NodeKey key = *it;
        it = keys.erase(it);
        if (charactersOnly && key.code > 0xFF) continue;
        return key;
    }
    return std::nullopt;
}

bool KeyQueue::HasLocal() const {
    return std::any_of(keys.begin(), keys.end(),
                       [](const NodeKey& key) { return key.side == KeySide::Local; });
}

void KeyQueue::Drop(KeySide side) {
    std::erase_if(keys, [side](const NodeKey& key) { return key.side == side; });
}

void KeyQueue::Clear() {
    keys.clear();
    callerKeysTaken = 0;
}

}  // namespace frundak::console
