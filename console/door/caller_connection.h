// Where the caller is: decided in a fixed order from what the door was given. An explicit option
// (--socket, -SOCKET, NODE FD, --connect, --stdio) first; then BBSDEV.DRP's comm parameter; then
// DOOR32.SYS line 2, but only when that descriptor is a socket with a peer (line 1 is not trusted:
// boards write 2 with a handle of -1, or 0 with a real socket); otherwise standard input and output.
//
// The decision asks the descriptors only through DescriptorProbe, so every case can be tested with a
// fake; SystemProbe asks the kernel.
#pragma once

#include <optional>
#include <string>

#include "door/door_arguments.h"
#include "door/drop_file.h"

namespace frundak::console {

class DescriptorProbe {
public:
    virtual ~DescriptorProbe() = default;
    virtual bool IsSocketWithPeer(int fd) const = 0;  // a socket, and getpeername answers
    virtual bool IsTerminal(int fd) const = 0;
};

// fstat, getpeername and isatty.
class SystemProbe : public DescriptorProbe {
public:
    bool IsSocketWithPeer(int fd) const override;
    bool IsTerminal(int fd) const override;
};

enum class ConnectionKind {
    InheritedSocket,  // the board's descriptor: never shut down, left open for the board
    Connect,          // a TCP connection the door opens to the board on 127.0.0.1
    Stdio,            // standard input and output (a pipe, /dev/null, or a pty)
};

struct CallerConnection {
    ConnectionKind kind = ConnectionKind::Stdio;
    int inputFd = 0;
    int outputFd = 1;
    int port = 0;           // Connect
    bool terminal = false;  // Stdio on a terminal: it wants raw mode
    std::string source;     // what decided it, for the log: "--socket 5", "DOOR32.SYS line 2" ...
};

struct ConnectionDecision {
    std::optional<CallerConnection> connection;
    std::string error;
};

// drop may be null when the door runs without a drop file.
ConnectionDecision DecideConnection(const DoorArguments& arguments, const DropFile* drop,
                                    const DescriptorProbe& probe);

// Opens the TCP connection to 127.0.0.1:port (loopback only, by construction); the descriptor, or -1
// with the reason in *error.
int ConnectLoopback(int port, std::string* error);

}  // namespace frundak::console
