// How a DOS screen reads what it is sent, byte by byte: text, and control sequences ESC [ parameters
// final. Every other escape is dropped with the byte after ESC. A sequence broken off by a byte that
// cannot be in it is dropped and that byte is read afresh (a parameter byte past the 32 kept is dropped
// with the sequence). The DOS screen codec, the screen optimiser and the node's copy of the sysop's
// screen read with it, so that they agree on every byte.
//
// Sans-I/O: a byte in, what it was out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console {

class DosReader {
public:
    static constexpr std::size_t kMaxParams = 32;  // a longer sequence is garbage and dropped

    enum class Byte {
        Taken,     // part of a sequence, or dropped
        Text,      // a byte to show or act on (never ESC)
        Sequence,  // the final byte of a sequence; Params() holds its parameter bytes
    };

    Byte Read(uint8_t byte);
    // Reads one byte and hands it on by what it was: a text byte to text(byte), the final byte of a
    // sequence to sequence(byte) (Params() holds what came between); a byte taken into a sequence, or
    // dropped, to neither. The one dispatch of every reader of a DOS screen.
    template <class OnText, class OnSequence>
    void Take(uint8_t byte, OnText&& text, OnSequence&& sequence) {
        switch (Read(byte)) {
            case Byte::Text:
                text(byte);
                break;
            case Byte::Sequence:
                sequence(byte);
                break;
            case Byte::Taken:
                break;
        }
    }
    std::string_view Params() const { return params; }
    // What has begun and not ended: nothing, ESC, or ESC [ and the parameters so far.
    std::string Unfinished() const;
    void Reset() { state = State::Text; }

private:
    enum class State { Text, Escape, Csi };
    State state = State::Text;
    std::string params;
};

}  // namespace frundak::console
