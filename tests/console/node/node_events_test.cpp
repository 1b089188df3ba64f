#include "node/node_events.h"

#include <gtest/gtest.h>

#include <string>

#include "node/call_policy.h"

namespace frundak::console {
namespace {

std::string TakeAllKeys(NodeEvents& events) {
    std::string keys;
    while (const auto key = events.Take(false)) keys += static_cast<char>(key->code);
    return keys;
}

// Whether the event taken is this call event.
template <typename Event>
bool Is(const std::optional<NodeEvent>& taken, Event expected) {
    return taken && std::holds_alternative<Event>(*taken) && std::get<Event>(*taken) == expected;
}

// a (caller), hang-up, b (sysop), time up, c (caller), lock-out
NodeEvents Mixed() {
    NodeEvents events;
    events.Push(NodeKey{'a', KeySide::Caller});
    events.Push(SysopCommand::HangUp);
    events.Push(NodeKey{'b', KeySide::Local});
    events.Push(ClockEvent::TimeUp);
    events.Push(NodeKey{'c', KeySide::Caller});
    events.Push(SysopCommand::LockOut);
    return events;
}

TEST(NodeEvents, KeysAndCallEventsEachComeOutInTheOrderTheyCame) {
    NodeEvents events = Mixed();
    EXPECT_EQ(events.Size(), 3u) << "only keys count as type-ahead";
    ASSERT_TRUE(events.HasCallEvent());
    EXPECT_TRUE(Is(events.TakeCallEvent(), SysopCommand::HangUp));
    EXPECT_TRUE(Is(events.TakeCallEvent(), ClockEvent::TimeUp));
    EXPECT_EQ(TakeAllKeys(events), "abc");
    EXPECT_TRUE(Is(events.TakeCallEvent(), SysopCommand::LockOut));
    EXPECT_FALSE(events.HasCallEvent());
    EXPECT_EQ(events.CallerKeysTaken(), 2u);
}

TEST(NodeEvents, TakingOrDroppingOneSidesKeysLeavesTheCallEventsQueued) {
    NodeEvents events = Mixed();
    const auto local = events.TakeLocal(false);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->code, 'b');
    EXPECT_FALSE(events.HasLocal());
    events.Drop(KeySide::Caller);
    EXPECT_EQ(events.Size(), 0u);
    EXPECT_FALSE(events.Take(false));
    EXPECT_TRUE(Is(events.TakeCallEvent(), SysopCommand::HangUp));
    events.Clear();
    EXPECT_FALSE(events.HasCallEvent());
}

TEST(NodeEvents, OnlyCharactersAreWantedAnExtendedKeyIsDroppedOnTheWay) {
    NodeEvents events;
    events.Push(NodeKey{pc_key::kAltC, KeySide::Local});
    events.Push(ClockEvent::TimeShort);
    events.Push(NodeKey{'x', KeySide::Local});
    const auto key = events.Take(true);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->code, 'x');
    EXPECT_EQ(events.Size(), 0u);
    EXPECT_TRUE(events.HasCallEvent());
}

TEST(SysopCommandOf, NamesTheSysopsCallKeysAndNoOther) {
    EXPECT_EQ(SysopCommandOf(pc_key::kAltC), SysopCommand::Chat);
    EXPECT_EQ(SysopCommandOf(pc_key::kAltH), SysopCommand::HangUp);
    EXPECT_EQ(SysopCommandOf(pc_key::kAltL), SysopCommand::LockOut);
    for (const uint16_t other : {uint16_t{'h'}, uint16_t{0x4800}, uint16_t{0xFE00}, uint16_t{0}})
        EXPECT_FALSE(SysopCommandOf(other)) << other;
}

// What a board's call and a door's call do differently, side by side.
TEST(CallPolicy, ABoardsCallAndADoorsCallDifferOnlyWhereTheLineIsTheBoards) {
    struct Case {
        CallPolicy policy;
        std::string label;
        bool addressCounts;
        bool holdsRefusal;
        bool returnsLine;
        bool tellsSysopWhenClosed;
    };
    const Case cases[] = {
        {BoardCallPolicy(), "Call from ", true, false, false, true},
        {DoorCallPolicy("hangup.now"), "Door call of ", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.policy.label, c.label);
        EXPECT_EQ(c.policy.addressCounts, c.addressCounts);
        EXPECT_EQ(c.policy.holdsRefusal, c.holdsRefusal);
        EXPECT_EQ(c.policy.returnsLine, c.returnsLine);
        EXPECT_EQ(*c.policy.closedNote != '\0', c.tellsSysopWhenClosed);
    }
    EXPECT_EQ(DoorCallPolicy("hangup.now").hangUpFile, "hangup.now");
    EXPECT_TRUE(BoardCallPolicy().hangUpFile.empty());
}

}  // namespace
}  // namespace frundak::console
