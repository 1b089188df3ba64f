// Code page 437 and UTF-8: every byte string goes to UTF-8 and back exactly, malformed UTF-8 never
// decodes into ASCII, and only Unicode scalar values come out. On the way into code page 437 (the one
// rule of codec/cp437.h) no character that is no control becomes a control byte or nothing, whether it
// comes as a caller's keys, a drop file's name or a text that may be code page 437 already.
#include <string>

#include "codec/cp437.h"
#include "codec/key_decoder.h"
#include "door/drop_file.h"
#include "door/drop_text.h"
#include "fuzz_support.h"

namespace {

using namespace frundak::console;

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The bytes below `limit`, in order.
std::string Below(std::string_view bytes, unsigned limit) {
    std::string low;
    for (char byte : bytes) {
        if (static_cast<unsigned char>(byte) < limit) low += byte;
    }
    return low;
}

bool HoldsControl(std::string_view text) {
    for (unsigned char byte : text) {
        if (IsControl(byte)) return true;
    }
    return false;
}

// Whether every byte of `part` stands in `whole`, in the same order.
bool InOrderWithin(std::string_view part, std::string_view whole) {
    std::size_t at = 0;
    for (char byte : part) {
        at = whole.find(byte, at);
        if (at == std::string_view::npos) return false;
        ++at;
    }
    return true;
}

void CheckRoundTrip(std::string_view bytes) {
    using frundak::fuzz::Require;
    std::string utf8;
    for (unsigned char byte : bytes) AppendUtf8(utf8, kCp437ToUnicode[byte]);
    std::string back;
    Utf8Decoder roundTrip;
    for (unsigned char byte : utf8) {
        for (char32_t codePoint : roundTrip.Feed(byte)) back += static_cast<char>(UnicodeToCp437(codePoint));
    }
    Require(roundTrip.Finish().count == 0 && back == bytes, "code page 437 through UTF-8 and back exactly");
}

// Each code point the decoder gives, by the one rule: something, and a control only for a control.
void CheckTheRule(std::string_view bytes) {
    using frundak::fuzz::Require;
    Utf8Decoder decoder;
    std::string ascii;
    std::string cp437;
    auto take = [&](char32_t codePoint) {
        Require(codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF), "only scalar values");
        if (codePoint < 0x80) ascii += static_cast<char>(codePoint);
        std::string piece;
        AppendCp437(piece, codePoint);
        Require(!piece.empty(), "no character becomes nothing");
        const bool control = codePoint < 0x20 || codePoint == 0x7F;
        Require(
            control ? piece.size() == 1 && piece[0] == static_cast<char>(codePoint) : !HoldsControl(piece),
            "no control byte out of a character that is no control");
        cp437 += piece;
    };
    for (unsigned char byte : bytes) {
        for (char32_t codePoint : decoder.Feed(byte)) take(codePoint);
    }
    for (char32_t codePoint : decoder.Finish()) take(codePoint);
    Require(ascii == Below(bytes, 0x80), "malformed UTF-8 never decodes into ASCII");
    Require(Utf8ToCp437(bytes) == cp437, "the text is its code points by the rule");
    Require(InOrderWithin(Below(bytes, 0x80), cp437), "the ASCII that came in is all there");

    const std::string text = TextToCp437(bytes);
    if (!IsValidUtf8(bytes)) {
        Require(text == bytes, "text that is no UTF-8 is kept as code page 437");
    } else if (!HoldsControl(bytes)) {
        Require(!HoldsControl(text), "no control byte out of UTF-8 without one");
    }
}

// A caller's UTF-8 keys: without a control byte typed, none arrives as a key.
void CheckKeys(std::string_view bytes) {
    using frundak::fuzz::Require;
    if (HoldsControl(bytes)) return;
    KeyDecoder decoder(kLocalEscTimeout, true);
    std::vector<DecodedKey> keys;
    for (unsigned char byte : bytes) decoder.Feed(byte, KeyClock::time_point{}, keys);
    for (const DecodedKey& key : keys) {
        Require(key.kind == DecodedKey::Kind::Character && key.code >= 0x20 && key.code != 0x7F &&
                    key.code <= 0xFF,
                "a UTF-8 caller types no control without typing one");
    }
}

// The text as every name field of a DOOR32.SYS and a DORINFO: what the door keeps holds no control.
void CheckDropNames(std::string_view bytes) {
    using frundak::fuzz::Require;
    Require(!HoldsControl(DropNameToCp437(bytes)), "a drop file's name holds no control byte");
    std::string line;
    for (char byte : bytes) {
        if (byte != '\r' && byte != '\n') line += byte;
    }
    const std::string door32 = "2\n7\n115200\n" + line + "\n1\n" + line + "\n" + line + "\n50\n60\n1\n3\n";
    if (const DropParse parsed = ParseDoor32Sys(door32); parsed.file) {
        Require(!HoldsControl(parsed.file->callerName) && !HoldsControl(parsed.file->bbsSoftware),
                "DOOR32.SYS: the caller's name and the board's software hold no control byte");
    }
    const std::string dorinfo =
        line + "\nSysop\nName\nCOM1\n38400\n0\n" + line + "\n" + line + "\nTown\n1\n10\n60\n";
    if (const DropParse parsed = ParseDorinfo(dorinfo, '1'); parsed.file) {
        Require(!HoldsControl(parsed.file->callerName) && !HoldsControl(parsed.file->bbsName),
                "DORINFO: the caller's name and the board's name hold no control byte");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes = frundak::fuzz::AsText(data, size);
    CheckRoundTrip(bytes);
    CheckTheRule(bytes);
    CheckKeys(bytes);
    CheckDropNames(bytes);
    return 0;
}
