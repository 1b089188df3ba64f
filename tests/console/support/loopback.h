// A listening TCP socket on 127.0.0.1 at a port the system chose, for a test that plays a board or
// a service manager handing a socket over.
#pragma once

namespace frundak::e2e {

struct LoopbackSocket {
    int fd = -1;
    int port = 0;
};

// Throws std::runtime_error when no socket can be had.
LoopbackSocket ListenOnLoopback(int backlog);

}  // namespace frundak::e2e
