// The screen optimiser: sits in front of one screen's DOS screen codec and sends the same picture in
// fewer bytes. It keeps two states of that screen: the one the plug-in's output has asked for so far
// (wanted) and the one the bytes already sent have made (shown), each with what is known of it (the
// cursor, the pen, every cell). Cursor moves and colour changes only change `wanted`; they reach the
// screen, in their shortest form, when a character, an erase or a flush point needs them. A character
// written again where the very same character in the same colours stands is left out.
//
// The screen follows DOS rules: a clear homes the cursor, column 80 wraps at once, a line feed starts the
// next row at column 1 and scrolls on the last row. Its input is parsed as the codec parses it, so
// whatever the codec drops is dropped here too. A sequence it does not know goes out as it came, with
// everything owed sent first, and from then on nothing is assumed of the cursor, the pen or the cells.
//
// Sans-I/O: bytes in, bytes out. One instance per screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/csi_params.h"
#include "codec/dos_reader.h"
#include "codec/dos_screen.h"
#include "codec/screen_moves.h"

namespace frundak::console {

class ScreenOptimizer {
public:
    // Without ANSI the screen ignores every sequence and a move would show where the original did not:
    // the output then passes as it is.
    explicit ScreenOptimizer(bool ansiScreen = true) : ansi(ansiScreen) {}

    void SetAnsi(bool value);
    bool Ansi() const { return ansi; }
    // Rows 1..rows scroll and the rows below stay, as under a terminal's scrolling region (the sysop's
    // console keeps row 25 to itself): a line feed on the last of them scrolls them, one on row 25
    // below them only returns, and so does a character written in column 80 there. kDosRows unless set.
    void SetScrollRows(int rows);
    // The sequence the output has begun and not ended, held until it ends (see DosReader).
    std::string Unfinished() const { return reader.Unfinished(); }

    // Appends the bytes that bring the screen closer to what dos asks for; some may be owed until later.
    // Sequences may be split across calls.
    void Feed(std::string_view dos, std::string& out);
    // Appends everything owed: afterwards the screen shows, with the cursor and the pen, exactly what
    // the plug-in's output so far would show. Call it before every flush, pause or wait.
    void FlushPoint(std::string& out);
    // The screen changed behind the optimiser's back (a file transfer, a file shown): it assumes nothing
    // until the output positions the cursor and sets the colours again.
    void Forget();

private:
    struct Cell {
        uint8_t glyph = 0;
        uint16_t pen = 0;
        bool known = false;
    };

    void FeedBytes(std::string_view dos, std::string& out);
    void FollowCodecColumn(std::string_view sent);
    void Text(uint8_t byte, std::string& out);
    void Sequence(uint8_t final, std::string& out);
    void Glyph(uint8_t byte, std::string& out);
    void LineFeed(std::string& out);
    void Backspace(std::string& out);
    void Colours(std::string& out);
    void Move(uint8_t final, std::string& out);
    void Clear(std::string& out);
    void Erase(std::string& out);
    void Unknown(uint8_t final, std::string& out);
    void PassThrough(uint8_t final, std::string& out);
    void SendSequence(uint8_t final, std::string& out);

    void SyncCursor(std::string& out);
    void SyncPen(std::string& out);
    void Advance(DosPosition& position);            // past a glyph written there, wrapping at column 80
    bool ScrollsAfter(DosPosition position) const;  // a glyph written there scrolls
    void ScrollCells();
    void ForgetCells();
    void ForgetCursor();
    Cell& CellAt(DosPosition position) {
        return cells[(position.row - 1) * kDosColumns + position.column - 1];
    }
    std::string Reprint(DosPosition to);

    bool ansi;
    int lastScrollRow = kDosRows;
    DosReader reader;
    CsiNumbers numbers;  // of the sequence being acted on

    // A sequence that may change how the screen writes (modes, margins) leaves the optimiser out of the
    // way until it is told to forget.
    bool transparent = false;
    // An unknown wanted cursor is where the plug-in's output has put the screen's, wherever that is;
    // the shown one is then unknown too.
    bool knowWanted = false;
    bool knowShown = false;
    DosPosition wanted{1, 1};
    DosPosition shown{1, 1};
    // Fields unknown in wantedPen are unknown in shownPen too, and the screen has them as the plug-in set.
    DosPen wantedPen{.known = 0};
    DosPen shownPen{.known = 0};
    // What the codec takes for the column of the bytes sent (see FollowCodecColumn).
    DosReader codecReader;
    int codecColumn = 0;  // 0: unknown until a CR, a line feed or a clear
    bool anyCellKnown = false;
    std::array<Cell, kDosColumns * kDosRows> cells{};
};

}  // namespace frundak::console
