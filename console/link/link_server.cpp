#include "link/link_server.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/output_queue.h"

namespace frundak::console::link {
namespace {

constexpr int kBacklog = 8;
constexpr std::size_t kReadChunk = 4096;
// A console whose keys wait in its socket after a turn's piece hears so, no oftener than this.
constexpr std::chrono::seconds kHeldBackNoticeEvery{3};

std::string Why(int error) { return std::strerror(error); }

// Clears the way for the node's socket: a stale socket goes, anything else stays and is an error.
void ClearSocketPath(const std::string& path, int node) {
    const SocketPathLook look = LookAtSocketPath(path);
    if (look.state == SocketPathState::InTheWay)
        throw LinkError(path + " is in the way: " + LookText(look, path));
    if (look.state == SocketPathState::Live) {
        throw LinkError("node " + std::to_string(node) + " is running already: " + path + " answers");
    }
    if (look.state == SocketPathState::Stale && unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw LinkError("cannot remove the stale socket " + path + ": " + Why(errno));
    }
}

void AppendOutputFrames(std::string_view dosBytes, std::string& out) {
    while (!dosBytes.empty()) {
        const std::string_view part = dosBytes.substr(0, kMaxPayload);
        EncodeFrame(link::Output{std::string(part)}, out);
        dosBytes.remove_prefix(part.size());
    }
}

}  // namespace

struct LinkServer::Console {
    int fd = -1;
    FrameDecoder decoder;
    io::OutputQueue backlog{kMaxConsoleBacklog};  // what the socket has not taken yet
    bool attached = false;
    bool holder = false;
    bool gone = false;
    Availability availability = Availability::ByTheHours;
    uint64_t availabilitySet = 0;                       // when it was said (0: never)
    std::optional<LinkClock::time_point> toldHeldBack;  // when it last heard its keys were held back
};

LinkServer::LinkServer(const std::string& runFolder, int nodeNumber, LinkEvents linkEvents)
    : path(SocketPath(runFolder, nodeNumber)), node(nodeNumber), events(std::move(linkEvents)) {
    PrepareRunFolder(runFolder);
    access = AccessOfRunFolder(runFolder, geteuid(), getegid());
    ClearSocketPath(path, node);
    listenFd = ListenUnixSocket(path, kBacklog, access.group.has_value() ? 0660 : 0600);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) socketInode = info.st_ino;
}

LinkServer::~LinkServer() {
    for (auto& console : consoles) close(console->fd);
    if (listenFd >= 0) close(listenFd);
    // Only our own socket goes: a node started after us may have replaced it.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && info.st_ino == socketInode) unlink(path.c_str());
}

// The node's socket first, then a slot a console in the order they came.
void LinkServer::Want(io::Wants& wants) {
    wants.Watch(listenFd, POLLIN);
    for (const auto& console : consoles)
        wants.Watch(console->fd, static_cast<short>(POLLIN | console->backlog.Events()));
}

// Consoles accepted in this turn come after those of its slots.
void LinkServer::Ready(std::span<const pollfd> got, io::Clock::time_point /*now*/) {
    servicing = true;
    for (std::size_t i = 1; i < got.size() && i - 1 < consoles.size(); ++i) {
        Console& console = *consoles[i - 1];
        const short revents = got[i].revents;
        if (revents == 0 || console.fd != got[i].fd || console.gone) continue;
        if ((revents & POLLOUT) != 0) SendOut(console);
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) Read(console);
    }
    if (!got.empty() && got[0].revents != 0) Accept();
    servicing = false;
    Sweep();
}

void LinkServer::Accept() {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // nothing more waits (or a connection gave up before we took it)
        PeerCredentials peer;
        if (!ReadPeerCredentials(fd, peer) || !PeerAllowed(peer, access)) {
            Note("refused a sysop console of user " + std::to_string(peer.uid) + " (pid " +
                 std::to_string(peer.pid) + "): only the node's own user, root" +
                 (access.group ? " or a member of group " + std::to_string(*access.group) : std::string()) +
                 " may attach");
            close(fd);
            continue;
        }
        consoles.push_back(std::make_unique<Console>());
        consoles.back()->fd = fd;
        Send(*consoles.back(), EncodeFrame(MakeHello()));
    }
}

// One piece a turn: a console that sends without end (keys in a loop) is read no faster than the node
// takes the keys between its turns, and the rest waits in the socket, so the console's writes wait too.
void LinkServer::Read(Console& console) {
    char buffer[kReadChunk];
    ssize_t got = 0;
    do {
        got = recv(console.fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return Drop(console, {});
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) Drop(console, {});
        return;
    }
    messages.clear();
    const bool good = console.decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), messages);
    for (const Message& message : messages) {
        if (!console.gone) OnMessage(console, message);
    }
    if (!good) return Drop(console, "a sysop console sent " + console.decoder.Error());
    if (static_cast<std::size_t>(got) == sizeof buffer && !console.gone) TellIfHeldBack(console);
}

// The holder's keys that wait in the socket after this turn's piece reach the node later than typed.
void LinkServer::TellIfHeldBack(Console& console) {
    int waiting = 0;
    if (!console.holder || ioctl(console.fd, FIONREAD, &waiting) != 0 || waiting <= 0) return;
    const LinkClock::time_point now = LinkClock::now();
    if (console.toldHeldBack && now - *console.toldHeldBack < kHeldBackNoticeEvery) return;
    console.toldHeldBack = now;
    Send(console, EncodeFrame(Notice{"Keys held back: they come faster than node " + std::to_string(node) +
                                     " takes them."}));
}

void LinkServer::OnMessage(Console& console, const Message& message) {
    if (std::holds_alternative<Attach>(message)) {
        AttachConsole(console);
    } else if (std::holds_alternative<Detach>(message)) {
        DetachConsole(console);
    } else if (const auto* sysop = std::get_if<link::SysopAvailability>(&message)) {
        console.availability = sysop->availability;
        console.availabilitySet = ++availabilityOrder;
    } else if (const Key* key = std::get_if<Key>(&message)) {
        if (console.holder && events.key) events.key(key->code);
    }
    // Anything else is the node's to send, not to receive; it is ignored.
}

void LinkServer::AttachConsole(Console& console) {
    if (console.attached) return;
    console.attached = true;
    console.holder = !KeyboardHeld();
    std::string frames;
    EncodeFrame(link::Screen{screen.Paint()}, frames);
    AppendOutputFrames(screen.DosState(), frames);
    EncodeFrame(Keyboard{console.holder}, frames);
    if (!statusRow.empty()) EncodeFrame(StatusRow{statusRow}, frames);
    Send(console, frames);
}

void LinkServer::DetachConsole(Console& console) {
    if (!console.attached) return;
    const bool held = console.holder;
    console.attached = false;
    console.holder = false;
    if (held) PassKeyboard();
}

// The keyboard goes to the console that has watched longest.
void LinkServer::PassKeyboard() {
    for (auto& console : consoles) {
        if (console->attached && !console->gone) {
            console->holder = true;
            Send(*console, EncodeFrame(Keyboard{true}));
            return;
        }
    }
}

void LinkServer::Send(Console& console, std::string_view frames) {
    if (console.gone) return;
    if (!console.backlog.Fits(frames.size())) {
        return Drop(console, "dropped a sysop console that stopped reading");
    }
    console.backlog.Append(frames);
    SendOut(console);
}

void LinkServer::SendOut(Console& console) {
    if (!console.gone && !console.backlog.SendToSocket(console.fd)) Drop(console, {});
}

void LinkServer::Drop(Console& console, std::string_view why) {
    if (console.gone) return;
    console.gone = true;
    if (!why.empty()) Note(why);
    const bool held = console.holder;
    console.attached = console.holder = false;
    if (held) PassKeyboard();
}

void LinkServer::Sweep() {
    if (servicing) return;
    std::erase_if(consoles, [](const std::unique_ptr<Console>& console) {
        if (console->gone) close(console->fd);
        return console->gone;
    });
}

void LinkServer::Output(std::string_view dosBytes) {
    if (dosBytes.empty()) return;
    screen.Feed(dosBytes);
    std::string frames;
    for (auto& console : consoles) {
        if (!console->attached || console->gone) continue;
        if (frames.empty()) AppendOutputFrames(dosBytes, frames);
        Send(*console, frames);
    }
    Sweep();
}

void LinkServer::SetCaller(CallerInfo info) {
    caller = std::move(info);
    const std::string frame = EncodeFrame(MakeHello());
    for (auto& console : consoles) Send(*console, frame);
    Sweep();
}

void LinkServer::SetState(NodeState value, std::string why) {
    state = value;
    reason = value == NodeState::Paging ? std::move(why) : std::string();
    const std::string frame = EncodeFrame(StateChange{state, reason});
    for (auto& console : consoles) Send(*console, frame);
    Sweep();
}

void LinkServer::Tone(uint16_t hz, uint16_t ms) {
    const std::string frame = EncodeFrame(link::Tone{hz, ms});
    for (auto& console : consoles) {
        if (console->attached) Send(*console, frame);
    }
    Sweep();
}

void LinkServer::SetStatusRow(std::string text) {
    if (text == statusRow) return;
    statusRow = std::move(text);
    const std::string frame = EncodeFrame(StatusRow{statusRow});
    for (auto& console : consoles) {
        if (console->attached) Send(*console, frame);
    }
    Sweep();
}

void LinkServer::ShowNotice(std::string text) {
    const std::string frame = EncodeFrame(link::Notice{std::move(text)});
    for (auto& console : consoles) {
        if (console->attached) Send(*console, frame);
    }
    Sweep();
}

void LinkServer::Bell() {
    const std::string frame = EncodeFrame(link::Bell{});
    for (auto& console : consoles) {
        if (console->attached) Send(*console, frame);
    }
    Sweep();
}

std::size_t LinkServer::Consoles() const {
    return static_cast<std::size_t>(
        std::count_if(consoles.begin(), consoles.end(), [](const auto& console) { return !console->gone; }));
}

Availability LinkServer::AvailabilitySaid() const {
    const Console* latest = nullptr;
    for (const auto& console : consoles) {
        if (console->gone || console->availabilitySet == 0) continue;
        if (latest == nullptr || console->availabilitySet > latest->availabilitySet) latest = console.get();
    }
    return latest != nullptr ? latest->availability : Availability::ByTheHours;
}

bool LinkServer::KeyboardHeld() const {
    return std::any_of(consoles.begin(), consoles.end(),
                       [](const auto& console) { return console->holder && !console->gone; });
}

Hello LinkServer::MakeHello() const {
    Hello hello;
    hello.node = node;
    hello.state = state;
    hello.reason = reason;
    if (caller.present) {
        hello.callerName = caller.name;
        hello.callerAddress = caller.address;
        hello.callerCharset = caller.charset;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(LinkClock::now() - caller.online);
        hello.onlineSeconds = static_cast<uint32_t>(std::max<int64_t>(0, seconds.count()));
    }
    return hello;
}

void LinkServer::Note(std::string_view text) const {
    if (events.note) events.note(text);
}

}  // namespace frundak::console::link
