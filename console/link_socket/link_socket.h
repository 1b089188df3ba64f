// The sysop link's sockets, without the link itself: where a node's socket lives, the run folder that
// holds them, what lies at a socket's path, and the Unix socket calls both ends make. The board looks at
// the paths too, so this part needs nothing of the screen model.
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace frundak::console::link {

struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Who is at the other end of a link socket, as the kernel tells it (SO_PEERCRED, SO_PEERGROUPS).
struct PeerCredentials {
    uid_t uid = 0;
    pid_t pid = 0;
    std::vector<gid_t> groups;  // the primary group and the supplementary ones
};

// Whom a node lets in: its own user and root always; the members of `group` too when it is set.
struct LinkAccess {
    uid_t ownUid = 0;
    std::optional<gid_t> group;
};

bool PeerAllowed(const PeerCredentials& peer, const LinkAccess& access);

// The access a node in runFolder grants: the folder's group joins when the folder lets its group in
// (search and read) and that group is the node's own (ownGid), as a service's run folder made 0750 or
// 0770 with the board's group is.
LinkAccess AccessOfRunFolder(const std::string& runFolder, uid_t ownUid, gid_t ownGid);

// What the kernel says of the peer of a connected Unix socket; false when it says nothing.
bool ReadPeerCredentials(int fd, PeerCredentials& peer);

// Whether a console running as ownUid may send the sysop's keys to a node running as nodeUid found in
// a run folder owned by folderOwner: its own user, root, or the folder's owner (the board whose
// folder it is: only the owner can put a socket there).
bool NodeTrusted(uid_t nodeUid, uid_t ownUid, uid_t folderOwner);

// <runFolder>/node<N>.sock
std::string SocketPath(const std::string& runFolder, int node);

// Creates the run folder (mode 0700) when it is missing. A LinkError when it is unfit to hold the
// nodes' sockets: a symbolic link, no folder, not owned by this user, writable by others, or open to a
// group that is not this user's own group.
void PrepareRunFolder(const std::string& folder);

// What lies at a node's socket path: nothing, a socket nobody answers on (left by a node that was
// killed), a socket a live process answers on, or something else in the way; and, in the way, what it
// is. Two looks are the same when they found the same thing (the board says a held number once).
enum class SocketPathState { Free, Stale, Live, InTheWay };
enum class PathObstacle {
    None,
    Unreadable,  // the path cannot be looked at
    NotASocket,  // a file, a folder, a link ...
    TooLong,     // longer than a socket address holds
    Untestable,  // a socket no connection could be tried to
    OtherUsers,  // a socket of another user
};
struct SocketPathLook {
    SocketPathState state = SocketPathState::Free;
    PathObstacle obstacle = PathObstacle::None;
    int error = 0;    // Unreadable, Untestable: why
    mode_t type = 0;  // NotASocket: the kind of file (its S_IFMT bits)
    uid_t owner = 0;  // OtherUsers
    bool operator==(const SocketPathLook&) const = default;
};
SocketPathLook LookAtSocketPath(const std::string& path);
// What the look found at the path, for the log and the consoles: "a socket nobody answers on", "it is a
// file", "a socket of another user (uid 1001)" ...; empty for a free path.
std::string LookText(const SocketPathLook& look, const std::string& path);

// A listening, non-blocking Unix stream socket at the path with the mode (0600, or 0660 where the run
// folder lets its group in). Throws LinkError.
int ListenUnixSocket(const std::string& path, int backlog, mode_t mode = 0600);

// A non-blocking connection to the Unix socket at the path, made or in progress; -1 with errno set when
// it failed at once (ENAMETOOLONG for a path longer than a socket address holds).
int ConnectUnixSocket(const std::string& path);

}  // namespace frundak::console::link
