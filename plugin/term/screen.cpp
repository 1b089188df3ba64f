#include "term/screen.h"

#include <cstdio>

#include "host/host.h"

namespace frundak {

void BusyWait(int32_t count) {
    if (count < 0) return;
    // Counted in 64 bits: the largest count makes 2147483648 steps without the counter wrapping.
    PlatformSpin(static_cast<uint64_t>(count) + 1);
}

void MoveCursor(int16_t column, int16_t row) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row, column);
    HostPrintf("%s", buffer);
}

void ClearScreen() { HostPrintf("\x1b[2J"); }

void SetColour(int16_t index) {
    if (index >= 0 && index < 16) HostPrintf(kColourTable[index]);
}

}  // namespace frundak
