// What happens in a node, as typed values in the one queue, in the order it happened: a key of either
// side, the node's clock (the door's time short and up, the board stopping), the sysop's host keys
// (chat, hang up, lock out).
//
// Keys wait until someone takes them (the node's prompts, the plug-in); the other events are the call's
// own, taken by the node's flow at the next point between waits. Any key waiting tells that the screens
// are behind the typing: a pacing pause is then left out.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

#include "codec/key_decoder.h"
#include "functions/node_io.h"

namespace frundak::console {

// The sysop's keys that belong to the call rather than to the chat.
enum class SysopCommand { Chat, HangUp, LockOut };
// The node's clock: the door's caller's time is nearly over, then over; the board asks the node to
// stop (a stop signal), then a chat's moment to end is over (or the chat has ended before it).
enum class ClockEvent { TimeShort, TimeUp, Stopping, StopDue };

using NodeEvent = std::variant<NodeKey, SysopCommand, ClockEvent>;

// The sysop's command an extended key stands for; none for any other key.
std::optional<SysopCommand> SysopCommandOf(uint16_t code);

class NodeEvents {
public:
    void Push(NodeEvent event);
    // The next key of either side; extended keys on the way are dropped when only characters are wanted.
    std::optional<NodeKey> Take(bool charactersOnly);
    // The sysop's next key; the caller's stay queued in their order.
    std::optional<NodeKey> TakeLocal(bool charactersOnly);
    // The next event that is not a key; the keys stay queued in their order.
    std::optional<NodeEvent> TakeCallEvent();
    bool HasCallEvent() const;
    bool HasLocal() const;
    void Drop(KeySide side);
    void Clear();
    std::size_t Size() const { return keyCount; }                 // the keys waiting
    uint64_t CallerKeysTaken() const { return callerKeysTaken; }  // since the last Clear

private:
    std::optional<NodeKey> TakeFirst(bool (*wanted)(const NodeEvent&), bool charactersOnly);
    std::deque<NodeEvent> events;
    std::size_t keyCount = 0;
    uint64_t callerKeysTaken = 0;
};

}  // namespace frundak::console
