// The keys of both sides in the order they came, until someone takes them. Any key waiting tells that
// the screens are behind the typing: a pacing pause is then left out.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "codec/key_decoder.h"
#include "functions/node_io.h"

namespace frundak::console {

class KeyQueue {
public:
    void Push(NodeKey key) { keys.push_back(key); }
    // The next key of either side; extended keys on the way are dropped when only characters are wanted.
    std::optional<NodeKey> Take(bool charactersOnly);
    // The sysop's next key; the caller's stay queued in their order.
    std::optional<NodeKey> TakeLocal(bool charactersOnly);
    bool HasLocal() const;
    void Drop(KeySide side);
    void Clear();
    std::size_t Size() const { return keys.size(); }
    uint64_t CallerKeysTaken() const { return callerKeysTaken; }  // since the last Clear

private:
    std::deque<NodeKey> keys;
    uint64_t callerKeysTaken = 0;
};

}  // namespace frundak::console
