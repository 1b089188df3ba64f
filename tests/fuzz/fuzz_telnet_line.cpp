// The caller's telnet line: the same outcome whole or split into any pieces, answers that never outgrow
// what the caller sent (bar the one question for the terminal type), data never more than came in, no
// more answers to timing marks than marks, and a subnegotiation of an option never agreed changes
// nothing.
#include <string>

#include "codec/telnet_line.h"
#include "fuzz_support.h"

namespace {

using frundak::console::TelnetLine;

constexpr uint64_t kMarks = 2;  // timing marks waiting for their answers as the bytes come

struct Outcome {
    std::string data;
    std::string output;
    std::string type;
    bool settled = false;
    uint64_t marks = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome Feed(const std::vector<std::string_view>& reads) {
    TelnetLine line;
    line.Negotiate();
    for (uint64_t mark = 0; mark < kMarks; ++mark) line.AskTimingMark();
    line.TakeOutput();
    Outcome outcome;
    for (std::string_view read : reads) {
        line.Receive(read);
        outcome.data += line.TakeData();
        outcome.output += line.TakeOutput();
    }
    outcome.type = line.TerminalType();
    outcome.settled = line.TerminalTypeSettled();
    outcome.marks = line.TimingMarksAnswered();
    return outcome;
}

// IAC SB COMPRESS2 ... IAC SE with some of the input as its content, IAC bytes doubled.
std::string UnaskedCompression(std::string_view content) {
    std::string sub = "\xff\xfa\x56";
    for (char byte : content.substr(0, 32)) {
        sub += byte;
        if (byte == '\xff') sub += byte;
    }
    return sub + "\xff\xf0";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::fuzz;
    const Steered input = Steer(data, size);
    const Outcome whole = Feed({input.bytes});
    Require(Feed(Pieces(input.bytes, input.steer)) == whole, "the same outcome however the bytes are split");
    constexpr std::size_t kTypeQuestion = 6;  // IAC SB TTYPE SEND IAC SE
    Require(whole.output.size() <= input.bytes.size() + kTypeQuestion, "no answer amplification");
    Require(whole.data.size() <= input.bytes.size(), "no more data than came in");
    Require(whole.marks <= kMarks, "no more answers than marks");
    const std::string prefixed = UnaskedCompression(input.bytes) + std::string(input.bytes);
    Require(Feed({prefixed}) == whole, "an option never agreed changes nothing");
    return 0;
}
