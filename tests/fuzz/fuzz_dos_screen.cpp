// The DOS screen codec: the same bytes out whole or split into any pieces, the cursor column always in
// 1..80, and no escape sequence out but its own (none at all for a terminal without ANSI).
#include <string>

#include "codec/cp437.h"
#include "codec/dos_screen.h"
#include "fuzz_support.h"

namespace {

using namespace frundak::console;

constexpr std::string_view kDosFinals = "mHfCDGsuABKJ";

// Every ESC starts "ESC [ parameters final"; for a UTF-8 terminal only plain DOS sequences.
bool OnlyOwnSequences(std::string_view out, bool utf8) {
    for (std::size_t at = out.find('\x1b'); at != std::string_view::npos; at = out.find('\x1b', at + 1)) {
        std::size_t i = at + 1;
        if (i >= out.size() || out[i] != '[') return false;
        for (++i; i < out.size() && out[i] >= 0x20 && out[i] <= 0x3F; ++i) {
            if (utf8 && !(out[i] == ';' || (out[i] >= '0' && out[i] <= '9'))) return false;
        }
        if (i >= out.size() || out[i] < 0x40 || out[i] > 0x7E) return false;
        if (utf8 && kDosFinals.find(out[i]) == std::string_view::npos) return false;
    }
    return true;
}

bool WholeUtf8(std::string_view out) {
    while (!out.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(out, &codePoint);
        if (length == 0) return false;
        out.remove_prefix(length);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::fuzz;
    const Steered input = Steer(data, size);
    const Charset charset = (input.steer & 1) != 0 ? Charset::Utf8 : Charset::Cp437;
    const bool ansi = (input.steer & 2) != 0;
    DosScreenCodec whole(charset, ansi);
    std::string wholeOut;
    whole.Encode(input.bytes, wholeOut);
    DosScreenCodec split(charset, ansi);
    std::string splitOut;
    for (std::string_view piece : Pieces(input.bytes, input.steer)) {
        split.Encode(piece, splitOut);
        Require(split.Column() >= 1 && split.Column() <= kDosColumns, "the column stays in 1..80");
    }
    Require(splitOut == wholeOut && split.Column() == whole.Column(), "the same bytes however split");
    if (!ansi) Require(wholeOut.find('\x1b') == std::string::npos, "no sequence for a plain terminal");
    Require(OnlyOwnSequences(wholeOut, charset == Charset::Utf8), "only its own sequences out");
    if (charset == Charset::Utf8) Require(WholeUtf8(wholeOut), "well-formed UTF-8 out");
    return 0;
}
