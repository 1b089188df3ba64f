#include "io/loop.h"

#include <algorithm>
#include <cerrno>

namespace frundak::console::io {
namespace {

constexpr std::size_t kRoomForSources = 16;
constexpr std::size_t kRoomForDescriptors = 64;

}  // namespace

Loop::Loop() : now(Clock::now()) {
    entries.reserve(kRoomForSources);
    fds.reserve(kRoomForDescriptors);
}

void Loop::Add(Source& source) {
    if (Holds(source)) return;
    entries.push_back(Entry{&source, 0, 0, std::nullopt});
}

void Loop::Remove(Source& source) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&source](const Entry& entry) { return entry.source == &source; });
    if (found == entries.end()) return;
    if (turning) {
        found->source = nullptr;  // the turn under way goes by index: the entry goes after it
    } else {
        entries.erase(found);
    }
}

bool Loop::Holds(const Source& source) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&source](const Entry& entry) { return entry.source == &source; });
}

int Loop::Turn(std::chrono::nanoseconds longest) {
    now = Clock::now();
    timeout = std::max(longest, std::chrono::nanoseconds::zero());
    fds.clear();
    for (Entry& entry : entries) {
        Wants wants(fds, now);
        entry.first = fds.size();
        entry.source->Want(wants);
        entry.count = fds.size() - entry.first;
        entry.due = wants.due;
        timeout = Until(entry.due, now, timeout);
    }
    const timespec wait = AsTimespec(timeout);
    const int ready = ppoll(fds.data(), fds.size(), &wait, nullptr);
    now = Clock::now();
    ++turns;
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) {
        for (pollfd& entry : fds) entry.revents = 0;
    }
    // Sources added by a source in this turn wait for the next; removed ones are skipped.
    turning = true;
    int called = 0;
    const std::size_t known = entries.size();
    for (std::size_t i = 0; i < known; ++i) {
        const Entry entry = entries[i];
        if (entry.source == nullptr) continue;
        const std::span<const pollfd> got = std::span<const pollfd>(fds).subspan(entry.first, entry.count);
        const bool came =
            std::any_of(got.begin(), got.end(), [](const pollfd& slot) { return slot.revents != 0; });
        if (!came && !(entry.due && now >= *entry.due)) continue;
        ++called;
        entry.source->Ready(got, now);
    }
    turning = false;
    std::erase_if(entries, [](const Entry& entry) { return entry.source == nullptr; });
    return called;
}

bool WaitReady(int fd, short events, std::chrono::nanoseconds timeout) {
    pollfd entry{fd, events, 0};
    const timespec wait = AsTimespec(timeout);
    return ppoll(&entry, 1, &wait, nullptr) > 0;
}

}  // namespace frundak::console::io
