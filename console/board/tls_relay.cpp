/*
 * Carries each browser connection in two phases, told apart by whether the relay has its inner
 * socket yet. Take starts a relay, Handshake steps it until TLS is agreed and gives one end of a
 * socket pair to takeReady, and Move then passes bytes between the TLS session and the pair
 * through two bounded queues. Want and Ready must see the relays in the same order, two poll slots
 * each, so an ended relay is only marked done and is swept after Ready's loop.
 */
#include "board/tls_relay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/output_queue.h"

namespace frundak::console {
namespace {

// Each read asks for no more than the room left, so a queue never passes this: with 60 KiB held,
// the next read takes at most 4 KiB.
constexpr std::size_t kHeld = 64 * 1024;
// Relays still in their handshake and those already carrying bytes count alike.
constexpr std::size_t kPerAddress = 32;
constexpr auto kHandshakeLimit = std::chrono::seconds(10);

}  // namespace

struct TlsRelays::Relay {
    int outer = -1;
    int inner = -1;  // the relay's end of the socket pair, once the handshake is done
    std::string peer;
    std::unique_ptr<tls::TlsConnection> tls;
    BoardClock::time_point until;
    // In TLS the client speaks first, so a new relay waits for input.
    tls::TlsStatus handshakeWants = tls::TlsStatus::WantRead;
    // What the last TLS write was left waiting for. WantRead means it cannot go on before the
    // browser's bytes are read, so Want then polls for input instead of output.
    tls::TlsStatus writeWants = tls::TlsStatus::Done;
    io::OutputQueue toInner;  // decrypted, for the plain end
    io::OutputQueue toOuter;  // from the plain end, to encrypt
    bool outerDone = false;   // the browser ended its side
    bool innerDone = false;   // the plain end closed its side
    // Keeps the shutdown of the inner socket to a single time, since Move runs again after it.
    bool innerShut = false;
    bool done = false;
};

TlsRelays::TlsRelays(tls::TlsServer& serverValue, BoardLogSink logValue, std::size_t mostValue)
    : server(serverValue), log(std::move(logValue)), most(mostValue) {}

TlsRelays::~TlsRelays() {
    for (const auto& relay : relays) {
        if (relay->inner >= 0) close(relay->inner);
        close(relay->outer);
    }
}

void TlsRelays::Log(int level, const std::string& text) const {
    if (log) log(level, text);
}

void TlsRelays::Take(int fd, std::string peer, BoardClock::time_point now) {
    const auto fromPeer = std::count_if(relays.begin(), relays.end(),
                                        [&peer](const auto& relay) { return relay->peer == peer; });
    // Over either bound the socket is closed with no answer and no line in the log; from here on
    // the descriptor belongs to this class.
    if (relays.size() >= most || static_cast<std::size_t>(fromPeer) >= kPerAddress) {
        close(fd);
        return;
    }
    auto relay = std::make_unique<Relay>();
    relay->outer = fd;
    relay->peer = std::move(peer);
    relay->tls = server.Accept(fd);
    relay->until = now + kHandshakeLimit;
    relays.push_back(std::move(relay));
}

void TlsRelays::Want(io::Wants& wants) {
    for (const auto& relay : relays) {
        short outer = 0;
        short inner = 0;
        // A missing inner socket means the handshake is still going on. Its slot is listed all the
        // same with -1, which poll passes over, so that each relay keeps exactly two slots.
        if (relay->inner < 0) {
            outer = relay->handshakeWants == tls::TlsStatus::WantWrite ? POLLOUT : POLLIN;
            wants.Due(relay->until);
        } else {
            if (!relay->outerDone && relay->toInner.Size() < kHeld) outer |= POLLIN;
            if (!relay->toOuter.Empty() && relay->writeWants != tls::TlsStatus::WantRead) outer |= POLLOUT;
            if (relay->writeWants == tls::TlsStatus::WantRead) outer |= POLLIN;
            if (!relay->innerDone && relay->toOuter.Size() < kHeld) inner |= POLLIN;
            if (!relay->toInner.Empty()) inner |= POLLOUT;
        }
        wants.Watch(relay->outer, outer);
        wants.Watch(relay->inner, inner);
    }
    watched = relays.size();
}

void TlsRelays::Handshake(Relay& relay, BoardClock::time_point now) {
    // Checked before the TLS step, so a client that trickles bytes cannot stretch its time.
    if (now >= relay.until) {
        relay.done = true;
        return;
    }
    const tls::TlsStatus status = relay.tls->Handshake();
    if (status == tls::TlsStatus::WantRead || status == tls::TlsStatus::WantWrite) {
        relay.handshakeWants = status;
        return;
    }
    if (status != tls::TlsStatus::Done) {
        relay.done = true;  // a client that speaks no TLS, or gives up: nothing worth a line of the log
        return;
    }
    int pair[2] = {-1, -1};
    // Both ends start non-blocking and close on exec. The gate may later make its own end blocking
    // for a node; this end keeps its own flags.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        Log(kBoardLogError, std::string("Cannot carry a TLS connection: ") + std::strerror(errno));
        relay.done = true;
        return;
    }
    relay.inner = pair[0];
    // The far end belongs to the taker once passed on. If the taker closes it at once, Move sees
    // the end of the stream and ends the relay.
    if (takeReady) {
        takeReady(TlsReady{pair[1], relay.peer});
    } else {
        close(pair[1]);
    }
    Move(relay);  // what came with the handshake's last flight
}

// Both ways as far as each side takes now.
void TlsRelays::Move(Relay& relay) {
    char buffer[16 * 1024];
    while (!relay.outerDone && relay.toInner.Size() < kHeld) {
        const tls::TlsIo read =
            relay.tls->Read(buffer, std::min(sizeof buffer, kHeld - relay.toInner.Size()));
        if (read.status == tls::TlsStatus::Done) {
            relay.toInner.Append(std::string_view(buffer, read.bytes));
            // Input has come, so a write that waited for it may be tried again.
            if (relay.writeWants == tls::TlsStatus::WantRead) relay.writeWants = tls::TlsStatus::Done;
            continue;
        }
        if (read.status == tls::TlsStatus::Closed || read.status == tls::TlsStatus::Failed)
            relay.outerDone = true;
        break;
    }
    if (!relay.toInner.SendToSocket(relay.inner)) {
        relay.done = true;  // the plain end has gone
        return;
    }
    // The browser's end of stream is passed on only after its last bytes are in the pair, or they
    // would be cut off. Only the sending half is shut, so the plain end can still answer.
    if (relay.outerDone && relay.toInner.Empty() && !relay.innerShut) {
        shutdown(relay.inner, SHUT_WR);
        relay.innerShut = true;
    }
    while (!relay.innerDone && relay.toOuter.Size() < kHeld) {
        const ssize_t got =
            recv(relay.inner, buffer, std::min(sizeof buffer, kHeld - relay.toOuter.Size()), MSG_DONTWAIT);
        if (got > 0) {
            relay.toOuter.Append(std::string_view(buffer, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) relay.innerDone = true;
        break;
    }
    // The callback turns a TLS result into a socket-like one: the bytes taken, 0 when the session
    // must wait, -1 when it has closed or failed, which ends the relay.
    const bool written = relay.toOuter.SendWith([&relay](std::string_view front) -> ssize_t {
        const tls::TlsIo wrote = relay.tls->Write(front.data(), front.size());
        relay.writeWants = wrote.status;
        if (wrote.status == tls::TlsStatus::Done) return static_cast<ssize_t>(wrote.bytes);
        if (wrote.status == tls::TlsStatus::Closed || wrote.status == tls::TlsStatus::Failed) return -1;
        return 0;
    });
    if (!written) {
        relay.done = true;
        return;
    }
    // The plain end has said all it will, and all of it is out: the TLS session is closed after it.
    if (relay.innerDone && relay.toOuter.Empty()) {
        (void)relay.tls->Shutdown();
        relay.done = true;
    }
    if (relay.outerDone && relay.innerDone) relay.done = true;
}

// The relays as Want listed them; one taken within this turn is served from the next.
void TlsRelays::Ready(std::span<const pollfd> got, io::Clock::time_point now) {
    const std::size_t known = std::min(watched, relays.size());
    // Relay i has slots 2i and 2i+1, so relay 3 reads slots 6 and 7.
    for (std::size_t i = 0; i < known && 2 * i + 1 < got.size(); ++i) {
        Relay& relay = *relays[i];
        const bool woken = got[2 * i].revents != 0 || got[2 * i + 1].revents != 0;
        if (relay.inner < 0) {
            // Time running out also leads here without any event, and Handshake then marks the
            // relay done.
            if (woken || now >= relay.until) Handshake(relay, now);
        } else if (woken) {
            Move(relay);
        }
    }
    // Erasing inside the loop would shift the later relays away from their slots.
    std::erase_if(relays, [](const std::unique_ptr<Relay>& relay) {
        if (!relay->done) return false;
        if (relay->inner >= 0) close(relay->inner);
        close(relay->outer);
        return true;
    });
}

}  // namespace frundak::console
