/*
 * Outgoing data is encoded by the telnet line and framed by the inner transport; incoming bytes
 * are decoded, and telnet's answers leave through that same framing. After input, the caller's
 * facts are rebuilt from both layers.
 */
#include "transport/telnet_transport.h"

#include <utility>

namespace frundak::console {

TelnetTransport::TelnetTransport(std::unique_ptr<Transport> innerValue) : inner(std::move(innerValue)) {
    Learn();
}

void TelnetTransport::Start(io::OutputQueue& wire) {
    inner->Start(wire);
    telnet.Negotiate();
    inner->Frame(telnet.TakeOutput(), wire);
}

void TelnetTransport::Frame(std::string_view data, io::OutputQueue& wire) {
    telnet.Send(data);
    inner->Frame(telnet.TakeOutput(), wire);
}

bool TelnetTransport::Mark(io::OutputQueue& wire) {
    if (!Traits().timingMarks) return false;
    telnet.AskTimingMark();
    inner->Frame(telnet.TakeOutput(), wire);
    return true;
}

// What came before the end still counts: the bytes are taken, then the end is told.
bool TelnetTransport::Read(std::string& data, io::OutputQueue& wire) {
    // The inner Read appends, so bytes left from the last turn would be decoded twice.
    bytes.clear();
    const bool open = inner->Read(bytes, wire);
    if (!bytes.empty()) {
        telnet.Receive(bytes);
        inner->Frame(telnet.TakeOutput(), wire);  // telnet's answers to what came
        data += telnet.TakeData();
        Learn();
    }
    return open;
}

void TelnetTransport::Learn() {
    // This copy overwrites every field, so it must come before what telnet learned.
    facts = inner->Facts();
    facts.terminalType = telnet.TerminalType();
    facts.terminalTypeSettled = telnet.TerminalTypeSettled();
    // With either side 0, say 80 by 0, the inner transport's window stays.
    if (telnet.WindowColumns() != 0 && telnet.WindowRows() != 0)
        facts.window = WindowSize{telnet.WindowColumns(), telnet.WindowRows()};
    facts.marksAnswered = telnet.TimingMarksAnswered();
    facts.marksReliable = telnet.TimingMarksReliable();
}

}  // namespace frundak::console
