#include "io/output_queue.h"

#include <unistd.h>

#include <cerrno>

namespace frundak::console::io {
namespace {

// The written front is dropped once it is this long and longer than the rest, so that moving the rest
// costs no more than what was written.
constexpr std::size_t kCompactPast = 64 * 1024;

}  // namespace

bool WriteSome(int fd, std::string_view& bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

void OutputQueue::Append(std::string_view more) { bytes.append(more); }

bool OutputQueue::Send(int fd) {
    std::string_view left = Pending();
    const bool fine = WriteSome(fd, left);
    const std::size_t written = Size() - left.size();
    start += written;
    sent += written;
    if (start == bytes.size()) {
        Clear();
    } else if (start >= kCompactPast && start >= bytes.size() - start) {
        bytes.erase(0, start);
        start = 0;
    }
    return fine;
}

void OutputQueue::Clear() {
    bytes.clear();
    start = 0;
}

}  // namespace frundak::console::io
