// A browser's request head as it arrives in pieces: what the parser says of any prefix holds for the
// whole (a head refused early is never good later, a head complete early is the same head), every
// verdict within the bound, and the board's answer to an upgrade always one of its statuses: a refused
// Origin an upgrade at once closed with a printable reason, anything else its own status line.
#include <string>

#include "board/web_gate.h"
#include "codec/http_request.h"
#include "fuzz_support.h"

namespace {

using namespace frundak::console;
using frundak::fuzz::Require;

void Upgrade(const HttpRequest& request, uint8_t steer, bool extra) {
    const UpgradeAsked asked{(steer & 2) != 0, extra};
    const WebUpgrade upgrade = AnswerUpgrade(request, {"https://portal.example"}, asked);
    Require(upgrade.status == 101 || upgrade.status == 400 || upgrade.status == 403 || upgrade.status == 426,
            "an upgrade is accepted or refused with one of its statuses");
    if (upgrade.status != 403) {
        Require(upgrade.response.rfind("HTTP/1.1 " + std::to_string(upgrade.status) + " ", 0) == 0,
                "the answer starts with its status line");
        return;
    }
    Require(upgrade.response.rfind("HTTP/1.1 101 ", 0) == 0, "a refused Origin is told after the upgrade");
    const std::size_t end = upgrade.response.find("\r\n\r\n");
    Require(end != std::string::npos, "the upgrade's head is whole");
    const std::string_view close = std::string_view(upgrade.response).substr(end + 4);
    Require(close.size() >= 4 && static_cast<unsigned char>(close[0]) == 0x88 &&
                static_cast<unsigned char>(close[1]) == close.size() - 2 && close.size() - 2 <= 125,
            "then one close frame, a control frame's size");
    for (char c : close.substr(4)) Require(c >= 0x20 && c < 0x7f, "its reason printable ASCII");
    const std::string address = CallerAddress(request, "127.0.0.1", (steer & 4) != 0 ? "127.0.0.1" : "");
    Require(!address.empty(), "a caller's address always");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const frundak::fuzz::Steered input = frundak::fuzz::Steer(data, size);
    const std::size_t longest = (input.steer & 1) != 0 ? 256 : kLongestHttpHead;  // the bound within reach
    const HttpParse whole = ParseHttpHead(input.bytes, longest);
    Require(whole.state != HttpHead::Complete || whole.used <= longest, "a head within its bound");
    std::size_t seen = 0;
    for (std::string_view piece : frundak::fuzz::Pieces(input.bytes, input.steer)) {
        seen += piece.size();
        const HttpParse early = ParseHttpHead(input.bytes.substr(0, seen), longest);
        if (early.state == HttpHead::Malformed || early.state == HttpHead::TooLarge)
            Require(whole.state == HttpHead::Malformed || whole.state == HttpHead::TooLarge,
                    "a head refused early is never good later");
        if (early.state == HttpHead::Complete) {
            Require(whole.state == HttpHead::Complete && whole.used == early.used &&
                        whole.request.headers == early.request.headers &&
                        whole.request.target == early.request.target,
                    "a head complete early is the same head");
        }
        if (early.state != HttpHead::Incomplete) break;
    }
    if (whole.state == HttpHead::Complete)
        Upgrade(whole.request, input.steer, whole.used < input.bytes.size());
    return 0;
}
