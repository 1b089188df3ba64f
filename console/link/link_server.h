// The node's end of the sysop link: a Unix stream socket node<N>.sock in the run folder, where sysop
// consoles connect. Every console gets the hello and the state changes; an attached one also gets the
// present screen, the live output, tones and bells. The first attached console holds the keyboard, the
// others watch read-only; when the holder detaches or goes, the watcher attached longest gets it.
//
// Single-threaded and never blocking: the node polls the descriptors AppendPollFds gives and hands the
// results to Service, which accepts, reads keys and sends what waits. A console that stops reading is
// dropped once its pending output passes a bound, so it never stalls the node. Only a peer of the
// node's own user, root, or a member of the run folder's group (when that folder lets its group in and
// the group is the node's own) is accepted; every refusal is reported through the note event.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "link/frames.h"
#include "link/sysop_screen.h"

namespace frundak::console::link {

using LinkClock = std::chrono::steady_clock;

// What a console may send before it is dropped for not reading.
inline constexpr std::size_t kMaxConsoleBacklog = 1024 * 1024;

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
// killed), a socket a live process answers on, or something that is no socket at all.
enum class SocketPathState { Free, Stale, Live, InTheWay };
struct SocketPathLook {
    SocketPathState state = SocketPathState::Free;
    std::string what;  // for the log: what is there, when it is not free
};
SocketPathLook LookAtSocketPath(const std::string& path);

struct CallerInfo {
    std::string name;     // code page 437
    std::string address;  // empty without a caller
    Charset charset = Charset::Cp437;
    LinkClock::time_point online{};  // when the call began
    bool present = false;
};

struct LinkEvents {
    std::function<void(uint16_t code)> key;      // a PC key from the console holding the keyboard
    std::function<void(std::string_view)> note;  // for the node's log: refusals, dropped consoles
};

class LinkServer {
public:
    // Listens on the node's socket; one left over from a crash is replaced. Throws LinkError when the
    // run folder is unfit or another live node answers on the socket.
    LinkServer(const std::string& runFolder, int node, LinkEvents events);
    ~LinkServer();  // closes every console and removes the socket
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    void AppendPollFds(std::vector<pollfd>& fds) const;
    // Acts on the poll results of the descriptors AppendPollFds gave; other entries are ignored.
    void Service(std::span<const pollfd> fds);

    // What the node prints for the sysop: code page 437 with DOS ANSI and the host's control bytes.
    void Output(std::string_view dosBytes);
    void SetCaller(CallerInfo info);  // tells every console
    void SetState(NodeState state, std::string reason = {});
    void Tone(uint16_t hz, uint16_t ms);
    void Bell();
    // The status line for the bottom row (code page 437, empty while hidden); sent when it changes.
    void SetStatusRow(std::string text);

    const SysopScreen& Screen() const { return screen; }
    const std::string& Path() const { return path; }
    std::size_t Consoles() const;
    bool KeyboardHeld() const;
    // What the console that last turned the chat hours over said, while it is connected.
    Availability AvailabilitySaid() const;

private:
    struct Console;

    void Accept();
    void Read(Console& console);
    void OnMessage(Console& console, const Message& message);
    void AttachConsole(Console& console);
    void DetachConsole(Console& console);
    void PassKeyboard();
    void Send(Console& console, std::string_view frames);
    void SendOut(Console& console);
    void Drop(Console& console, std::string_view why);
    void Sweep();
    Hello MakeHello() const;
    void Note(std::string_view text) const;

    std::string path;
    int node;
    LinkEvents events;
    LinkAccess access;
    int listenFd = -1;
    ino_t socketInode = 0;
    std::vector<std::unique_ptr<Console>> consoles;
    bool servicing = false;  // the node may print from within the key event: consoles stay until Service ends
    SysopScreen screen;
    CallerInfo caller;
    NodeState state = NodeState::Waiting;
    std::string reason;
    std::string statusRow;
    uint64_t availabilityOrder = 0;  // counts the availability messages, to find the latest
};

}  // namespace frundak::console::link
