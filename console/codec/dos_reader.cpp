#include "codec/dos_reader.h"

namespace frundak::console {

DosReader::Byte DosReader::Read(uint8_t byte) {
    switch (state) {
        case State::Text:
            if (byte != 0x1B) return Byte::Text;
            state = State::Escape;
            return Byte::Taken;
        case State::Escape:
            if (byte == '[') {
                state = State::Csi;
                params.clear();
            } else if (byte != 0x1B) {
                state = State::Text;  // DOS knows only CSI sequences; others are dropped
            }
            return Byte::Taken;
        case State::Csi:
            if (byte >= 0x40 && byte <= 0x7E) {
                state = State::Text;
                return Byte::Sequence;
            }
            state = State::Text;
            if (byte >= 0x20 && byte <= 0x3F) {
                if (params.size() == kMaxParams) return Byte::Taken;  // too long: dropped
                params += static_cast<char>(byte);
                state = State::Csi;
                return Byte::Taken;
            }
            return Read(byte);  // broken off: the sequence is dropped, the byte read as it stands
    }
    return Byte::Taken;
}

std::string DosReader::Unfinished() const {
    switch (state) {
        case State::Escape:
            return "\x1b";
        case State::Csi:
            return "\x1b[" + params;
        case State::Text:
            break;
    }
    return "";
}

}  // namespace frundak::console
