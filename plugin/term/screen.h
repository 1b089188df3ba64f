// The ANSI screen primitives and the pacing delay. Positions are (column, row), both from 1.
#pragma once

#include <cstdint>

namespace frundak {

// The sixteen colours in PC palette order (not ANSI number order). 0..7 reset the attributes first;
// 8..15 only add bold to the foreground and keep the background.
inline constexpr const char* kColourTable[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};

// Counts from 0 while the counter is not greater than count: count + 1 steps, none when negative.
// The steps are the platform's to spend; no host operation is called.
inline constexpr int16_t kWhite = 15;  // the PC palette's white, colour index 15

void BusyWait(int32_t count);

void MoveCursor(int16_t column, int16_t row);
void ClearScreen();             // the terminal leaves the cursor at (1, 1), as DOS ANSI terminals do
void SetColour(int16_t index);  // an index outside 0..15 sets nothing

}  // namespace frundak
