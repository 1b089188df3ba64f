// The shortest DOS-ANSI forms of a cursor move and of a colour change, as the screen optimiser sends
// them. Only what ANSI.SYS itself knows is used (CR, BS, line feed, CUP, CUU/CUD/CUF/CUB, SGR 0, 1, 5,
// 7, 30..37, 40..47), so every BBS terminal follows; SGR 22, 25 and 27 only where no reset can do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/dos_pen.h"

namespace frundak::console {

inline constexpr int kDosRows = 25;

struct DosPosition {
    int column;  // 1..80
    int row;     // 1..25
    bool operator==(const DosPosition&) const = default;
};

// Wire bytes of a DOS-ANSI text: the codec sends a line feed as CR LF.
std::size_t WireLength(std::string_view bytes);

// Appends the shortest bytes that take the cursor from `from` to `to`. Without a known `from` (null)
// only an absolute position does. `reprint` holds the glyphs of the cells from `from` up to `to` on the
// same row when writing them again with the pen in force would change nothing (empty otherwise).
// `backspaces` is the most backspaces the codec lets through (it drops one in what it takes for column 1).
// Rows 1..lastScrollRow scroll (kDosRows on a DOS screen); the rows below them stay.
void AppendCursorMove(const DosPosition* from, DosPosition to, std::string_view reprint, int backspaces,
                      int lastScrollRow, std::string& out);

// Appends the shortest SGR that turns the pen `from` into `to` for every field `to` knows; nothing when
// they agree already.
void AppendPenChange(const DosPen& from, const DosPen& to, std::string& out);

}  // namespace frundak::console
