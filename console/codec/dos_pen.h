// The attributes a DOS screen writes with, and how a select-graphic-rendition code changes them.
#pragma once

#include <cstdint>

namespace frundak::console {

// Colours in ANSI order 0..7. Each field may be unknown (to the screen optimiser, before it has seen
// them set); a pen made fresh knows them all as a reset leaves them.
struct DosPen {
    enum Field : uint8_t { kForeground = 1, kBackground = 2, kBright = 4, kBlink = 8, kReverse = 16 };
    static constexpr uint8_t kAll = kForeground | kBackground | kBright | kBlink | kReverse;

    int foreground = 7;
    int background = 0;
    bool bright = false;
    bool blink = false;
    bool reverse = false;
    uint8_t known = kAll;

    bool Knows(Field field) const { return (known & field) != 0; }
    bool FullyKnown() const { return known == kAll; }
    // The attributes as one number, for comparing cells; only meaningful when fully known.
    uint16_t Packed() const;
};

// Sets one SGR code on the pen (0, 1, 5, 7, 22, 25, 27, 30..37, 39, 40..47, 49); false for a code a DOS
// screen does not know, which leaves the pen as it was.
bool ApplySgrCode(int code, DosPen& pen);

}  // namespace frundak::console
