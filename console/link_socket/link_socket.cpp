#include "link_socket/link_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace frundak::console::link {
namespace {

std::string Why(int error) { return std::strerror(error); }

sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw LinkError("the socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether a node listens on the socket: a refused connection means it was left over from a crash. An
// obstacle otherwise: a path too long for an address, or a connection that could not be tried.
PathObstacle TestSocket(const std::string& path, bool& answers, int& error) {
    answers = false;
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return PathObstacle::TooLong;
    const int fd = ConnectUnixSocket(path);
    if (fd >= 0) {
        close(fd);
        answers = true;
        return PathObstacle::None;
    }
    error = errno;
    if (error == ECONNREFUSED || error == ENOENT) return PathObstacle::None;
    return PathObstacle::Untestable;
}

const char* KindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    return "no socket";
}

}  // namespace

bool PeerAllowed(const PeerCredentials& peer, const LinkAccess& access) {
    if (peer.uid == access.ownUid || peer.uid == 0) return true;
    return access.group &&
           std::find(peer.groups.begin(), peer.groups.end(), *access.group) != peer.groups.end();
}

LinkAccess AccessOfRunFolder(const std::string& runFolder, uid_t ownUid, gid_t ownGid) {
    LinkAccess access{ownUid, std::nullopt};
    struct stat info {};
    constexpr mode_t kGroupEnters = S_IRGRP | S_IXGRP;
    if (stat(runFolder.c_str(), &info) == 0 && (info.st_mode & kGroupEnters) == kGroupEnters &&
        info.st_gid == ownGid) {
        access.group = info.st_gid;
    }
    return access;
}

bool ReadPeerCredentials(int fd, PeerCredentials& peer) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    peer.uid = cred.uid;
    peer.pid = cred.pid;
    peer.groups.assign(1, cred.gid);
    // The supplementary groups: a sysop is usually in the board's group as one of them.
    std::vector<gid_t> more(64);
    for (int tries = 0; tries < 4; ++tries) {
        socklen_t bytes = static_cast<socklen_t>(more.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, more.data(), &bytes) == 0) {
            more.resize(bytes / sizeof(gid_t));
            peer.groups.insert(peer.groups.end(), more.begin(), more.end());
            return true;
        }
        if (errno != ERANGE) return true;  // an older kernel: the primary group alone
        more.resize(bytes / sizeof(gid_t) + 1);
    }
    return true;
}

bool NodeTrusted(uid_t nodeUid, uid_t ownUid, uid_t folderOwner) {
    return nodeUid == ownUid || nodeUid == 0 || nodeUid == folderOwner;
}

std::string SocketPath(const std::string& runFolder, int node) {
    std::string path = runFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "node" + std::to_string(node) + ".sock";
}

SocketPathLook LookAtSocketPath(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return {.state = SocketPathState::InTheWay, .obstacle = PathObstacle::Unreadable, .error = errno};
    }
    if (!S_ISSOCK(info.st_mode)) {
        return {.state = SocketPathState::InTheWay,
                .obstacle = PathObstacle::NotASocket,
                .type = static_cast<mode_t>(info.st_mode & S_IFMT)};
    }
    bool answers = false;
    int error = 0;
    if (const PathObstacle obstacle = TestSocket(path, answers, error); obstacle != PathObstacle::None)
        return {.state = SocketPathState::InTheWay, .obstacle = obstacle, .error = error};
    if (!answers) return {.state = SocketPathState::Stale};
    if (info.st_uid != geteuid())
        return {
            .state = SocketPathState::InTheWay, .obstacle = PathObstacle::OtherUsers, .owner = info.st_uid};
    return {.state = SocketPathState::Live};
}

std::string LookText(const SocketPathLook& look, const std::string& path) {
    switch (look.obstacle) {
        case PathObstacle::Unreadable:
            return "cannot look at it (" + Why(look.error) + ")";
        case PathObstacle::NotASocket:
            return std::string("it is ") + KindOf(look.type);
        case PathObstacle::TooLong:
            return "the socket path is too long: " + path;
        case PathObstacle::Untestable:
            return "cannot test the socket " + path + ": " + Why(look.error);
        case PathObstacle::OtherUsers:
            return "a socket of another user (uid " + std::to_string(look.owner) + ")";
        case PathObstacle::None:
            break;
    }
    switch (look.state) {
        case SocketPathState::Stale:
            return "a socket nobody answers on";
        case SocketPathState::Live:
            return "a socket a running process answers on";
        case SocketPathState::Free:
        case SocketPathState::InTheWay:
            break;
    }
    return {};
}

// The nodes' sockets let a console drive a call, so the folder that holds them must be this user's
// alone: nobody else may put a socket of their own where a console looks for a node's. Group bits are
// accepted for the user's own group only (a service may share the folder with its group's sysops).
void PrepareRunFolder(const std::string& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) throw LinkError("cannot look at the run folder " + folder + ": " + Why(errno));
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw LinkError("cannot create the run folder " + folder + ": " + Why(errno));
        }
        if (lstat(folder.c_str(), &info) != 0) {
            throw LinkError("cannot look at the run folder " + folder + ": " + Why(errno));
        }
        // Whatever the umask left, a folder made here is the user's alone.
        if (S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) != 0700 &&
            chmod(folder.c_str(), 0700) == 0) {
            info.st_mode = (info.st_mode & ~07777) | 0700;
        }
    }
    if (S_ISLNK(info.st_mode)) {
        throw LinkError("the run folder " + folder + " is a symbolic link; name the folder itself");
    }
    if (!S_ISDIR(info.st_mode)) throw LinkError("the run folder " + folder + " is no folder");
    if (info.st_uid != geteuid()) {
        throw LinkError("the run folder " + folder + " belongs to another user (uid " +
                        std::to_string(info.st_uid) + "); the board's user must own it");
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        throw LinkError("the run folder " + folder + " is writable by others; make it 0700");
    }
    if ((info.st_mode & S_IRWXG) != 0 && info.st_gid != getegid()) {
        throw LinkError("the run folder " + folder + " is open to the group " + std::to_string(info.st_gid) +
                        ", not the board's own; make it 0700");
    }
}

int ListenUnixSocket(const std::string& path, int backlog, mode_t mode) {
    const sockaddr_un address = UnixAddress(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw LinkError("cannot make a socket: " + Why(errno));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path.c_str(), mode) != 0 || listen(fd, backlog) != 0) {
        const int error = errno;
        close(fd);
        throw LinkError("cannot listen on " + path + ": " + Why(error));
    }
    return fd;
}

int ConnectUnixSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS && errno != EAGAIN) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace frundak::console::link
