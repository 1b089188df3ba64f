#include "io/output_queue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace frundak::console::io {
namespace {

// The written front is dropped once it is this long and longer than the rest, so that moving the rest
// costs no more than what was written.
constexpr std::size_t kCompactPast = 64 * 1024;

// One loop for both: what takes the bytes is the only difference.
bool Put(int fd, std::string_view& bytes, bool socket) {
    while (!bytes.empty()) {
        const ssize_t written = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                       : write(fd, bytes.data(), bytes.size());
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

}  // namespace

bool WriteSome(int fd, std::string_view& bytes) { return Put(fd, bytes, false); }

bool SendSome(int socket, std::string_view& bytes) { return Put(socket, bytes, true); }

void OutputQueue::Append(std::string_view more) {
    if (more.empty()) return;
    if (!borrowed.empty()) {
        bytes.append(borrowed);  // the order stays: what is borrowed becomes the queue's own
        borrowed = {};
    }
    bytes.append(more);
}

void OutputQueue::AppendBorrowed(std::string_view more) {
    if (more.empty()) return;
    if (!borrowed.empty()) {
        Append(more);
        return;
    }
    borrowed = more;
}

std::string_view OutputQueue::Front() const {
    if (start < bytes.size()) return std::string_view(bytes).substr(start);
    return borrowed;
}

std::string OutputQueue::Pending() const {
    std::string all(std::string_view(bytes).substr(start));
    all.append(borrowed);
    return all;
}

bool OutputQueue::Send(int fd) { return Drain(fd, false); }

bool OutputQueue::SendToSocket(int socket) { return Drain(socket, true); }

bool OutputQueue::Drain(int fd, bool socket) {
    while (!Empty()) {
        std::string_view left = Front();
        const std::size_t size = left.size();
        const bool fine = Put(fd, left, socket);
        Drop(size - left.size());
        if (!fine) return false;
        if (!left.empty()) return true;  // full for now
    }
    return true;
}

void OutputQueue::Drop(std::size_t count) {
    sent += count;
    const std::size_t own = bytes.size() - start;
    if (count < own) {
        start += count;
        if (start >= kCompactPast && start >= bytes.size() - start) {
            bytes.erase(0, start);
            start = 0;
        }
        return;
    }
    count -= own;
    bytes.clear();
    start = 0;
    borrowed.remove_prefix(count);
}

void OutputQueue::Clear() {
    bytes.clear();
    start = 0;
    borrowed = {};
}

}  // namespace frundak::console::io
