// The keys of both sides in the order they came, until someone takes them, each with the time it came:
// how long the oldest has waited tells whether the screens have fallen behind the typing.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "codec/key_decoder.h"
#include "functions/node_io.h"

namespace frundak::console {

class KeyQueue {
public:
    void Push(NodeKey key, KeyClock::time_point at = KeyClock::now()) { keys.push_back(Queued{key, at}); }
    // The next key of either side; extended keys on the way are dropped when only characters are wanted.
    std::optional<NodeKey> Take(bool charactersOnly);
    // The sysop's next key; the caller's stay queued in their order.
    std::optional<NodeKey> TakeLocal(bool charactersOnly);
    bool HasLocal() const;
    void Drop(KeySide side);
    void Clear();
    std::size_t Size() const { return keys.size(); }
    // When the key that has waited longest came; nothing when none waits.
    std::optional<KeyClock::time_point> OldestArrival() const;
    uint64_t CallerKeysTaken() const { return callerKeysTaken; }  // since the last Clear

private:
    struct Queued {
        NodeKey key;
        KeyClock::time_point at;
    };

    std::deque<Queued> keys;
    uint64_t callerKeysTaken = 0;
};

}  // namespace frundak::console
