// The DOS reader: what each byte is, and what is left unfinished, for the inputs a screen can get.
#include "codec/dos_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace frundak::console {
namespace {

// Each byte as the reader takes it: T for text (the byte itself follows), S for a sequence (its
// parameters and final follow in brackets), nothing for a byte taken.
std::string Trace(DosReader& reader, std::string_view bytes) {
    std::string trace;
    for (unsigned char byte : bytes) {
        switch (reader.Read(byte)) {
            case DosReader::Byte::Text:
                trace += 'T';
                trace += static_cast<char>(byte);
                break;
            case DosReader::Byte::Sequence:
                trace += "S[" + std::string(reader.Params()) + static_cast<char>(byte) + "]";
                break;
            case DosReader::Byte::Taken:
                break;
        }
    }
    return trace;
}

TEST(DosReader, TellsTextFromSequences) {
    struct Case {
        const char* name;
        std::string in;
        std::string trace;
        std::string unfinished;
    };
    const std::string longest(DosReader::kMaxParams, '1');
    const Case cases[] = {
        {"text and a sequence", "a\x1b[1;31mb", "TaS[1;31m]Tb", ""},
        {"other escapes drop their byte",
         "\x1b"
         "cX",
         "TX", ""},
        {"ESC ESC stays an escape", "\x1b\x1b[2J", "S[2J]", ""},
        {"a control byte breaks a sequence off and is text", "\x1b[12\rx", "T\rTx", ""},
        {"ESC inside a sequence starts the next", "\x1b[12\x1b[3m", "S[3m]", ""},
        {"the longest parameters", "\x1b[" + longest + "H", "S[" + longest + "H]", ""},
        {"one parameter byte more drops the sequence", "\x1b[" + longest + "1H", "TH", ""},
        {"begun: ESC", "ab\x1b", "TaTb", "\x1b"},
        {"begun: ESC [ and parameters", "\x1b[2;", "", "\x1b[2;"},
    };
    for (const Case& c : cases) {
        DosReader reader;
        EXPECT_EQ(Trace(reader, c.in), c.trace) << c.name;
        EXPECT_EQ(reader.Unfinished(), c.unfinished) << c.name;
    }
}

}  // namespace
}  // namespace frundak::console
