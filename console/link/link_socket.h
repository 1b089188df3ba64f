// The sysop link's sockets, without the link itself: where a node's socket lives, the run folder that
// holds them, what lies at a socket's path, and the Unix socket calls both ends make. The board looks at
// the paths too, so this part needs nothing of the screen model.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace frundak::console::link {

struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A console whose peer runs as peerUid may use a node that runs as ownUid: the same user, or root.
bool PeerAllowed(uid_t peerUid, uid_t ownUid);

// <runFolder>/node<N>.sock
std::string SocketPath(const std::string& runFolder, int node);

// Creates the run folder (mode 0700) when it is missing. A LinkError when it is unfit to hold the
// nodes' sockets: a symbolic link, no folder, not owned by this user, writable by others, or open to a
// group that is not this user's own group.
void PrepareRunFolder(const std::string& folder);

// What lies at a node's socket path: nothing, a socket nobody answers on (left by a node that was
// killed), a socket a live process answers on, or something that is no socket at all.
enum class SocketPathState { Free, Stale, Live, InTheWay };
struct SocketPathLook {
    SocketPathState state = SocketPathState::Free;
    std::string what;  // for the log: what is there, when it is not free
};
SocketPathLook LookAtSocketPath(const std::string& path);

// A listening, non-blocking Unix stream socket at the path, mode 0600. Throws LinkError.
int ListenUnixSocket(const std::string& path, int backlog);

// A non-blocking connection to the Unix socket at the path, made or in progress; -1 with errno set when
// it failed at once (ENAMETOOLONG for a path longer than a socket address holds).
int ConnectUnixSocket(const std::string& path);

}  // namespace frundak::console::link
