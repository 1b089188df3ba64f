// What a browser's side of a web call sends: the request head (strict, within its bound, and the board's
// answer to it always one of its statuses) and the frames after the upgrade (the same caller data
// however they are split, never more data than came in). Whether the connection is closed yet may
// differ when the input ends inside a bad frame: wslay may refuse it from its first bytes or its last.
#include <string>

#include "board/web_gate.h"
#include "codec/http_request.h"
#include "codec/web_socket.h"
#include "fuzz_support.h"

namespace {

using namespace frundak::console;
using frundak::fuzz::Require;

void Head(std::string_view bytes) {
    const HttpParse parse = ParseHttpHead(bytes);
    Require(parse.state != HttpHead::Complete || parse.used <= kLongestHttpHead, "a head within its bound");
    if (parse.state != HttpHead::Complete) return;
    const WebUpgrade upgrade = AnswerUpgrade(parse.request, {"https://portal.example"}, {});
    Require(upgrade.status == 101 || upgrade.status == 400 || upgrade.status == 403 || upgrade.status == 426,
            "an upgrade is accepted or refused with one of its statuses");
    Require(upgrade.response.rfind("HTTP/1.1 " + std::to_string(upgrade.status) + " ", 0) == 0,
            "the answer starts with its status line");
}

std::string Frames(const std::vector<std::string_view>& reads, WebProtocol protocol) {
    WebSocketStream stream(protocol);
    std::string data;
    for (std::string_view read : reads) {
        stream.Receive(read);
        data += stream.TakeData();
        stream.TakeOutput();
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const frundak::fuzz::Steered input = frundak::fuzz::Steer(data, size);
    if ((input.steer & 1) == 0) {
        Head(input.bytes);
        return 0;
    }
    const WebProtocol protocol = (input.steer & 2) != 0 ? WebProtocol::Plain : WebProtocol::Binary;
    const std::string whole = Frames({input.bytes}, protocol);
    Require(whole.size() <= input.bytes.size(), "no more data than came in");
    Require(Frames(frundak::fuzz::Pieces(input.bytes, input.steer), protocol) == whole,
            "the same outcome however the frames are split");
    return 0;
}
