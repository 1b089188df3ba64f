// The node's end of the sysop link: a Unix stream socket node<N>.sock in the run folder, where sysop
// consoles connect. Every console gets the hello and the state changes; an attached one also gets the
// present screen, the live output, tones and bells. The first attached console holds the keyboard, the
// others watch read-only; when the holder detaches or goes, the watcher attached longest gets it.
//
// Single-threaded and never blocking: a source of the node's loop (its socket and every console's, room
// wanted while a console's backlog holds bytes), which accepts, reads keys and sends what waits. Each
// console's backlog is an io::OutputQueue bounded by kMaxConsoleBacklog: a console that stops reading is
// dropped once it is full, so it never stalls the node. Only a peer of the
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
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "io/loop.h"
#include "link/frames.h"
#include "link/sysop_screen.h"
#include "link_socket/link_socket.h"

namespace frundak::console::link {

using LinkClock = std::chrono::steady_clock;

// What a console may send before it is dropped for not reading.
inline constexpr std::size_t kMaxConsoleBacklog = 1024 * 1024;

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

class LinkServer : public io::Source {
public:
    // Listens on the node's socket; one left over from a crash is replaced. Throws LinkError when the
    // run folder is unfit or another live node answers on the socket.
    LinkServer(const std::string& runFolder, int node, LinkEvents events);
    ~LinkServer() override;  // closes every console and removes the socket

    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;

    // What the node prints for the sysop: code page 437 with DOS ANSI and the host's control bytes.
    void Output(std::string_view dosBytes);
    void SetCaller(CallerInfo info);  // tells every console
    void SetState(NodeState state, std::string reason = {});
    void Tone(uint16_t hz, uint16_t ms);
    void Bell();
    // The status line for the bottom row (code page 437, empty while hidden); sent when it changes.
    void SetStatusRow(std::string text);
    // A line for the bottom row of every attached console, for a moment (code page 437).
    void ShowNotice(std::string text);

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
    void TellIfHeldBack(Console& console);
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
    std::vector<Message> messages;  // decoded in a read, kept for the room
    bool servicing = false;  // the node may print from within the key event: consoles stay until Ready ends
    SysopScreen screen;
    CallerInfo caller;
    NodeState state = NodeState::Waiting;
    std::string reason;
    std::string statusRow;
    uint64_t availabilityOrder = 0;  // counts the availability messages, to find the latest
};

}  // namespace frundak::console::link
