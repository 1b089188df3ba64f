/*
 * Talks to the service manager through the process environment. The parsing functions work on text
 * handed to them, while the Take functions, NotifyServiceManager and IsJournalStream read the real
 * variables and descriptors. Both Take functions consume the same three LISTEN variables, so one
 * call per process gets the sockets and a later one gets an empty list. Malformed or missing
 * values count as nothing passed, not as an error.
 */
#include "app/systemd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace frundak::console {
namespace {

// The whole text as a decimal number, nothing before or after it.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const char* last = text.data() + text.size();
    // from_chars skips no spaces and stops at the first non-digit, so "12x" leaves end before last
    // and fails; an overflowing number fails through error.
    auto [end, error] = std::from_chars(text.data(), last, value);
    return !text.empty() && error == std::errc{} && end == last;
}

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

int ListenFdCount(std::string_view listenPid, std::string_view listenFds, pid_t self) {
    long pid = 0;
    int count = 0;
    // Variables inherited from a parent carry its pid, and the descriptors from 3 up may then be
    // something else entirely.
    if (!ParseNumber(listenPid, pid) || pid != static_cast<long>(self)) return 0;
    if (!ParseNumber(listenFds, count) || count < 0) return 0;
    return count;
}

std::vector<std::string> ListenFdNames(std::string_view names, int count) {
    std::vector<std::string> list;
    // start may equal names.size() so that a trailing empty name counts: "web:" with count 2 gives
    // "web" and "".
    for (std::size_t start = 0; static_cast<int>(list.size()) < count && start <= names.size();) {
        const std::size_t end = std::min(names.find(':', start), names.size());
        list.emplace_back(names.substr(start, end - start));
        start = end + 1;
    }
    // Pads missing names, so callers may index the list by any socket below count.
    list.resize(static_cast<std::size_t>(std::max(count, 0)));
    return list;
}

std::vector<PassedSocket> TakeNamedListenFds() {
    const int count = ListenFdCount(Environment("LISTEN_PID"), Environment("LISTEN_FDS"), getpid());
    std::vector<std::string> names = ListenFdNames(Environment("LISTEN_FDNAMES"), count);
    // Only after the parsing above, since the views from Environment point into the variables' own
    // storage.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    std::vector<PassedSocket> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = kFirstListenFd + i;
        const int flags = fcntl(fd, F_GETFD);
        if (flags < 0) continue;  // not open after all
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        // The name is taken by i, not by the size of fds, so a skipped descriptor does not shift
        // later names.
        fds.push_back(PassedSocket{fd, std::move(names[static_cast<std::size_t>(i)])});
    }
    return fds;
}

std::vector<int> TakeListenFds() {
    std::vector<int> fds;
    for (const PassedSocket& passed : TakeNamedListenFds()) fds.push_back(passed.fd);
    return fds;
}

bool NotifyServiceManager(std::string_view state) {
    const std::string_view path = Environment("NOTIFY_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An absolute path, or '@' for Linux's abstract namespace, where the name starts with a NUL.
    if (path.size() < 2 || path.size() >= sizeof address.sun_path || (path[0] != '/' && path[0] != '@'))
        return false;
    // The length check leaves at least one byte of the zeroed sun_path after the name, which ends
    // a filesystem path.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Counts just the bytes used: in an abstract name the zero padding would be part of the name
    // and address another socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
    close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

bool MatchesJournalStream(std::string_view journalStream, dev_t device, ino_t inode) {
    const std::size_t colon = journalStream.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned long long streamDevice = 0, streamInode = 0;
    return ParseNumber(journalStream.substr(0, colon), streamDevice) &&
           ParseNumber(journalStream.substr(colon + 1), streamInode) && streamDevice == device &&
           streamInode == inode;
}

bool IsJournalStream(int fd) {
    struct stat status {};
    const std::string_view stream = Environment("JOURNAL_STREAM");
    // The variable can be inherited while the descriptor was redirected, so its actual device and
    // inode are compared.
    return !stream.empty() && fstat(fd, &status) == 0 &&
           MatchesJournalStream(stream, status.st_dev, status.st_ino);
}

}  // namespace frundak::console
