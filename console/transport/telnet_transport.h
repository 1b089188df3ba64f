// The telnet layer: libtelnet's line (codec/telnet_line.h: the node's offers, IAC doubled both ways, the
// terminal type, the window size, timing marks) over the bytes of another transport. Telnet is driven
// here once, whatever carries it: a stream (the board's own port, a door handed the raw connection) or
// a WebSocket's messages (the `telnet` subprotocol of fTelnet- and VTX-style clients). Everything else
// (descriptors, the write path, framing, the end) is the inner transport's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "codec/telnet_line.h"
#include "transport/transport.h"

namespace frundak::console {

class TelnetTransport : public Transport {
public:
    explicit TelnetTransport(std::unique_ptr<Transport> inner);

    TransportKind Kind() const override { return TelnetOver(inner->Kind()); }
    int ReadFd() const override { return inner->ReadFd(); }
    int WriteFd() const override { return inner->WriteFd(); }
    void Want(io::Wants& wants, bool reading, bool writing) const override {
        inner->Want(wants, reading, writing);
    }
    bool InputWaiting() const override { return inner->InputWaiting(); }
    bool WantsWrite() const override { return inner->WantsWrite(); }
    std::size_t OwnPending() const override { return inner->OwnPending(); }
    void Start(io::OutputQueue& wire) override;
    void Frame(std::string_view bytes, io::OutputQueue& wire) override;
    void Seal(io::OutputQueue& wire) override { inner->Seal(wire); }
    bool Send(io::OutputQueue& wire, bool room) override { return inner->Send(wire, room); }
    bool Mark(io::OutputQueue& wire) override;
    bool Read(std::string& data, io::OutputQueue& wire) override;
    bool Expired(Clock::time_point now) const override { return inner->Expired(now); }
    bool BeginClose() override { return inner->BeginClose(); }
    const CallerFacts& Facts() const override { return facts; }

    const TelnetLine& Line() const { return telnet; }
    Transport& Inner() { return *inner; }

private:
    void Learn();  // the facts from what the caller's client said

    std::unique_ptr<Transport> inner;
    TelnetLine telnet;
    CallerFacts facts;
    std::string bytes;  // what the inner transport read, kept from read to read for its room
};

}  // namespace frundak::console
