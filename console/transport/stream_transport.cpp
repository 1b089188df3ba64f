#include "transport/stream_transport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;

}  // namespace

// A line that is no socket is written with write(), which has no flag of its own for not waiting: its
// descriptor is made non-blocking while the transport has it, and given back as it was.
StreamTransport::StreamTransport(StreamSetup setupValue) : setup(setupValue) {
    if (setup.socket) return;
    savedOutputFlags = fcntl(setup.outputFd, F_GETFL);
    if (savedOutputFlags >= 0) fcntl(setup.outputFd, F_SETFL, savedOutputFlags | O_NONBLOCK);
}

StreamTransport::~StreamTransport() {
    if (savedOutputFlags >= 0) fcntl(setup.outputFd, F_SETFL, savedOutputFlags);
    if (!setup.closeFds) return;
    close(setup.inputFd);
    if (setup.outputFd != setup.inputFd) close(setup.outputFd);
}

bool StreamTransport::Send(io::OutputQueue& wire, bool /*room*/) {
    return setup.socket ? wire.SendToSocket(setup.inputFd) : wire.Send(setup.outputFd);
}

// A hang-up shows as the end of the stream, EIO on a pty or ECONNRESET on a socket.
bool StreamTransport::Read(std::string& data, io::OutputQueue& /*wire*/) {
    char buffer[kReadSize];
    const ssize_t got = setup.socket ? recv(setup.inputFd, buffer, sizeof buffer, MSG_DONTWAIT)
                                     : read(setup.inputFd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
    return true;
}

}  // namespace frundak::console
