// Code page 437 and UTF-8: every byte string goes to UTF-8 and back exactly, malformed UTF-8 never
// decodes into ASCII (the ASCII that comes out is exactly the ASCII bytes that went in, for the ini
// reader's decoding too), and only Unicode scalar values come out.
#include <string>

#include "codec/cp437.h"
#include "fuzz_support.h"
#include "store/ini_store.h"

namespace {

using namespace frundak::console;

// The bytes below `limit`, in order.
std::string Below(std::string_view bytes, unsigned limit) {
    std::string low;
    for (char byte : bytes) {
        if (static_cast<unsigned char>(byte) < limit) low += byte;
    }
    return low;
}

// Printable ASCII: the glyphs of code page 437's control bytes (☺, ♥ ...) map back to those bytes.
std::string PrintableOf(std::string_view bytes) {
    std::string printable;
    for (char byte : Below(bytes, 0x7F)) {
        if (byte >= 0x20) printable += byte;
    }
    return printable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::fuzz;
    const std::string_view bytes = AsText(data, size);

    std::string utf8;
    for (unsigned char byte : bytes) AppendUtf8(utf8, kCp437ToUnicode[byte]);
    std::string back;
    Utf8Decoder roundTrip;
    for (unsigned char byte : utf8) {
        for (char32_t codePoint : roundTrip.Feed(byte)) back += static_cast<char>(UnicodeToCp437(codePoint));
    }
    Require(roundTrip.Finish().count == 0 && back == bytes, "code page 437 through UTF-8 and back exactly");

    Utf8Decoder decoder;
    std::string ascii;
    auto take = [&ascii](char32_t codePoint) {
        Require(codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF), "only scalar values");
        if (codePoint < 0x80) ascii += static_cast<char>(codePoint);
    };
    for (unsigned char byte : bytes) {
        for (char32_t codePoint : decoder.Feed(byte)) take(codePoint);
    }
    for (char32_t codePoint : decoder.Finish()) take(codePoint);
    Require(ascii == Below(bytes, 0x80), "malformed UTF-8 never decodes into ASCII");
    Require(PrintableOf(Utf8ToCp437(bytes)) == PrintableOf(bytes),
            "the ini reader's decoding makes no ASCII");
    return 0;
}
