// The host's own control bytes in printed text, as ANSI sequences: 1..7 select a bright foreground in
// ANSI order (1 red ... 7 white), 9 returns to light grey on black, 12 clears the screen (and homes the
// cursor, as a DOS screen does).
#pragma once

#include <cstdint>

namespace frundak::console {

// The sequence that stands for a host control byte, or nullptr when the byte is none.
inline const char* HostControlSequence(uint8_t byte) {
    switch (byte) {
        case 1:
            return "\x1b[1;31m";
        case 2:
            return "\x1b[1;32m";
        case 3:
            return "\x1b[1;33m";
        case 4:
            return "\x1b[1;34m";
        case 5:
            return "\x1b[1;35m";
        case 6:
            return "\x1b[1;36m";
        case 7:
            return "\x1b[1;37m";
        case 9:
            return "\x1b[0m";
        case 12:
            return "\x1b[2J\x1b[H";
        default:
            return nullptr;
    }
}

}  // namespace frundak::console
