// The parts of systemd's service protocol the host speaks, written against the documented interfaces so
// that no library is needed: sockets passed by socket activation (LISTEN_PID, LISTEN_FDS, descriptors
// from 3 up; sd_listen_fds(3)), readiness sent as a datagram to $NOTIFY_SOCKET (sd_notify(3)), and
// whether standard error is the journal ($JOURNAL_STREAM, "DEVICE:INODE"; systemd.exec(5)).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

inline constexpr int kFirstListenFd = 3;  // SD_LISTEN_FDS_START

// How many sockets systemd passed to the process `self`: LISTEN_FDS when LISTEN_PID names it; 0 when
// the values are missing, malformed or meant for another process (a parent that passed them on).
int ListenFdCount(std::string_view listenPid, std::string_view listenFds, pid_t self);

// The passed sockets, marked close-on-exec; the variables are removed so that no child takes them for
// its own.
std::vector<int> TakeListenFds();

struct PassedSocket {
    int fd;
    std::string name;  // its FileDescriptorName (LISTEN_FDNAMES), or empty
};
// As TakeListenFds, with each socket's name.
std::vector<PassedSocket> TakeNamedListenFds();
// The names in LISTEN_FDNAMES (colon-separated), one for each of `count` sockets (empty where missing).
std::vector<std::string> ListenFdNames(std::string_view names, int count);

// Sends a state such as "READY=1" to the service manager. False when there is none ($NOTIFY_SOCKET
// unset) or it cannot be reached.
bool NotifyServiceManager(std::string_view state);

// Whether $JOURNAL_STREAM ("DEVICE:INODE", both decimal) names the stream with this device and inode.
bool MatchesJournalStream(std::string_view journalStream, dev_t device, ino_t inode);
// Whether the descriptor is the journal's stream.
bool IsJournalStream(int fd);

}  // namespace frundak::console
