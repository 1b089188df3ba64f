// Something besides the two sides of a call that the node's one poll loop waits on, such as the sysop's
// page hook: the descriptors it waits for, when it is due at the latest, and what it does then.
#pragma once

#include <poll.h>

#include <optional>
#include <span>
#include <vector>

#include "codec/key_decoder.h"

namespace frundak::console {

class LoopWatch {
public:
    virtual ~LoopWatch() = default;
    virtual void AppendPollFds(std::vector<pollfd>& fds) const = 0;
    // The poll results of the descriptors it appended (the span holds just those).
    virtual void Service(std::span<const pollfd> fds, KeyClock::time_point now) = 0;
    virtual std::optional<KeyClock::time_point> Deadline() const = 0;
};

}  // namespace frundak::console
