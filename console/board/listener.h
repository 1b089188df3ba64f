// The board's listening socket, where callers connect: opened on --listen, or taken from systemd.
#pragma once

#include <string>
#include <string_view>

namespace frundak::console {

struct Listener {
    int fd = -1;
    std::string address;  // as bound
    int port = 0;         // as bound (a port 0 asked for any free one)
};

// Opens a non-blocking listening socket; on failure fd is -1 and *error says why.
// `option` names the setting in an error ("--listen ADDR:PORT: cannot listen there (...)").
Listener OpenListener(const std::string& address, int port, std::string* error,
                      std::string_view option = "--listen");
// Takes a listening socket that the process was given (by systemd's socket activation): it must be a
// TCP socket that listens; it is made non-blocking. On failure fd is -1 and *error says why.
Listener AdoptListener(int fd, std::string* error);
void CloseListener(Listener& listener);

// The numeric address of a connected socket's peer, "?" when it has none (a pipe, a Unix socket). The
// board and a node name a caller by it alike.
std::string PeerAddress(int fd);

}  // namespace frundak::console
