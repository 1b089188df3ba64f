// What a browser's side of a web call sends after the upgrade: the same caller data however the frames
// are split, never more data than came in, and what the stream owes of its own (pongs, a ping, the
// close) bounded however many control frames come, each a whole control frame. Whether the connection
// is closed yet may differ when the input ends inside a bad frame: wslay may refuse it from its first
// bytes or its last.
#include <string>

#include "codec/web_socket.h"
#include "fuzz_support.h"

namespace {

using namespace frundak::console;
using frundak::fuzz::Require;

// The owed frames, taken: each a whole unmasked control frame (RFC 6455, 5.5), a close last of all.
void TakeOwn(WebSocketStream& stream) {
    Require(stream.OwedBytes() <= 3 * 127, "one pong, one ping and one close owed at most");
    bool closed = false;
    for (std::string frame; !(frame = stream.TakeOwnFrame()).empty();) {
        Require(!closed, "nothing after the close");
        const auto first = static_cast<unsigned char>(frame[0]);
        Require(frame.size() >= 2 && (first == 0x88 || first == 0x89 || first == 0x8a), "a control frame");
        Require(static_cast<unsigned char>(frame[1]) == frame.size() - 2, "whole, unmasked, short");
        closed = first == 0x88;
    }
}

std::string Frames(const std::vector<std::string_view>& reads, WebProtocol protocol, bool takeOwn) {
    WebSocketStream stream(protocol);
    std::string data;
    for (std::string_view read : reads) {
        stream.Receive(read);
        data += stream.TakeData();
        Require(stream.TakeOutput().empty(), "no message the node did not send");
        if (takeOwn) TakeOwn(stream);
    }
    TakeOwn(stream);
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const frundak::fuzz::Steered input = frundak::fuzz::Steer(data, size);
    const WebProtocol protocol = (input.steer & 2) != 0 ? WebProtocol::Plain : WebProtocol::Binary;
    const std::string whole = Frames({input.bytes}, protocol, false);
    Require(whole.size() <= input.bytes.size(), "no more data than came in");
    Require(
        Frames(frundak::fuzz::Pieces(input.bytes, input.steer), protocol, (input.steer & 1) != 0) == whole,
        "the same outcome however the frames are split");
    return 0;
}
