// The stream transport: the caller's bytes as they are on one socket, or on two descriptors (a door's
// standard input and output, a pipe, a pty). Nothing is escaped: a door's board that hands over a
// decoded stream has done telnet itself. It is also the bytes under the telnet layer on the board's
// own port.
#pragma once

#include <string>

#include "transport/transport.h"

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

    TransportKind Kind() const override { return TransportKind::Stream; }
    int ReadFd() const override { return setup.inputFd; }
    int WriteFd() const override { return setup.outputFd; }
    bool Send(io::OutputQueue& wire, bool room) override;
    bool Read(std::string& data, io::OutputQueue& wire) override;
    const CallerFacts& Facts() const override { return facts; }

private:
    StreamSetup setup;
    int savedOutputFlags = -1;  // a stream's output flags before it was made non-blocking
    CallerFacts facts;
};

}  // namespace frundak::console
