// What both test screens (the plug-in's DOS screen model and the end-to-end tests' terminal screen)
// read from a libvterm cell: its character and its colours in PC order.
#pragma once

extern "C" {
#include <vterm.h>
}

namespace frundak::testing {

// libvterm's ANSI colour order (red 1, blue 4) to the PC's (blue 1, red 4).
inline constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The colour as a PC colour index 0..15, or the fallback for a default colour or one outside the 16.
inline int PcColourIndex(const VTermColor& colour, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return fallback;
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return fallback;
    const int index = colour.indexed.idx;
    if (index < 8) return kAnsiToPc[index];
    if (index < 16) return kAnsiToPc[index - 8] + 8;
    return fallback;
}

// The cell at (column, row), both from 1.
inline VTermScreenCell CellAt(VTermScreen* screen, int column, int row) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

// An empty cell reads as a blank.
inline char32_t CellChar(const VTermScreenCell& cell) {
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

// The foreground as a PC colour 0..15, light grey by default; bold lifts 0..7 to 8..15.
inline int CellForeground(const VTermScreenCell& cell) {
    int index = PcColourIndex(cell.fg, 7);
    if (cell.attrs.bold && index < 8) index += 8;
    return index;
}

}  // namespace frundak::testing
