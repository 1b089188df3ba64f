#include "node/telnet_transport.h"

namespace frundak::console {

void TelnetTransport::Start(std::string& wire) {
    telnet.Negotiate();
    wire += telnet.TakeOutput();
}

void TelnetTransport::Frame(std::string_view bytes, std::string& wire) {
    telnet.Send(bytes);
    wire += telnet.TakeOutput();
}

bool TelnetTransport::Mark(std::string& wire) {
    telnet.AskTimingMark();
    wire += telnet.TakeOutput();
    return true;
}

bool TelnetTransport::Read(std::string& data, std::string& wire) {
    std::string bytes;
    if (!stream.Read(bytes, wire)) return false;
    if (bytes.empty()) return true;
    telnet.Receive(bytes);
    wire += telnet.TakeOutput();  // telnet's answers to what came
    data += telnet.TakeData();
    return true;
}

}  // namespace frundak::console
