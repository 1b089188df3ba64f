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

void OutputQueue::Append(std::string_view more) { bytes.append(more); }

bool OutputQueue::Send(int fd) { return Drain(fd, false); }

bool OutputQueue::SendToSocket(int socket) { return Drain(socket, true); }

bool OutputQueue::Drain(int fd, bool socket) {
    std::string_view left = Pending();
    const bool fine = Put(fd, left, socket);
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
