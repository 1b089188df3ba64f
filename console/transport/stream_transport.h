// The stream transport: the caller's bytes as they are on one socket, or on two descriptors (a door's
// standard input and output, a pipe, a pty). Nothing is escaped: a door's board that hands over a
// decoded stream has done telnet itself. It is also the bytes under the telnet transport.
#pragma once

#include <string>
#include <string_view>

#include "node/transport.h"

namespace frundak::console {

struct StreamSetup {
    int inputFd = -1;
    int outputFd = -1;   // the same as inputFd on a socket
    bool socket = true;  // false: read() and write(), as on a pipe or a pty
    // Closed with the transport. A door's standard input and output stay open: the board's terminal is
    // given back through them.
    bool closeFds = true;
};

class StreamTransport : public Transport {
public:
    explicit StreamTransport(StreamSetup setup);
    ~StreamTransport() override;
    StreamTransport(const StreamTransport&) = delete;
    StreamTransport& operator=(const StreamTransport&) = delete;

    int ReadFd() const override { return setup.inputFd; }
    int WriteFd() const override { return setup.outputFd; }
    ssize_t Write(const char* bytes, std::size_t size) override;
    bool Read(std::string& data, std::string& wire) override;
    const char* Name() const override { return "stream"; }

private:
    StreamSetup setup;
    int savedOutputFlags = -1;  // a stream's output flags before it was made non-blocking
};

}  // namespace frundak::console
