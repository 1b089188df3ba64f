// The telnet transport: libtelnet's line (the node's offers, IAC doubled both ways, the terminal type)
// over the caller's bytes on a stream. The board's own node has the caller's telnet socket; a door may
// have it too, where the board it runs under hands over the raw connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/telnet_line.h"
#include "node/stream_transport.h"

namespace frundak::console {

class TelnetTransport : public Transport {
public:
    explicit TelnetTransport(StreamSetup setup) : stream(setup) {}

    int ReadFd() const override { return stream.ReadFd(); }
    int WriteFd() const override { return stream.WriteFd(); }
    void Start(std::string& wire) override;
    void Frame(std::string_view bytes, std::string& wire) override;
    ssize_t Write(const char* bytes, std::size_t size) override { return stream.Write(bytes, size); }
    bool Read(std::string& data, std::string& wire) override;
    bool Mark(std::string& wire) override;
    uint64_t MarksAnswered() const override { return telnet.TimingMarksAnswered(); }
    bool MarksReliable() const override { return telnet.TimingMarksReliable(); }
    std::string TerminalType() const override { return telnet.TerminalType(); }
    bool TerminalTypeSettled() const override { return telnet.TerminalTypeSettled(); }
    // The size the caller's telnet said (NAWS); nothing until it said one.
    std::optional<WindowSize> Window() const override {
        if (telnet.WindowColumns() == 0 || telnet.WindowRows() == 0) return std::nullopt;
        return WindowSize{telnet.WindowColumns(), telnet.WindowRows()};
    }
    const char* Name() const override { return "telnet"; }
    const TelnetLine* Telnet() const override { return &telnet; }

private:
    StreamTransport stream;
    TelnetLine telnet;
};

}  // namespace frundak::console
