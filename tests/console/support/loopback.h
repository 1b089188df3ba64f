// TCP on 127.0.0.1 for a test: a listening socket at a port the system chose, for a test that plays a
// board or a service manager handing a socket over, and a connection to a port, as a caller makes it.
#pragma once

namespace frundak::e2e {

struct LoopbackSocket {
    int fd = -1;
    int port = 0;
};

// Throws std::runtime_error when no socket can be had.
LoopbackSocket ListenOnLoopback(int backlog);

// A blocking connection to the port on 127.0.0.1 (close-on-exec); -1 when none can be made. A receive
// buffer other than 0 is set before connecting, so the window the far end sees is that small from the
// start.
int ConnectToLoopback(int port, int receiveBuffer = 0);

}  // namespace frundak::e2e
