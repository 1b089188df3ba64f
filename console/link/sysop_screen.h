// The sysop's screen as a node keeps it: 80 x 25 in a libvterm screen model, fed what the node prints
// for the sysop through the screen optimiser (rows 1..24 scroll) and the DOS translation a sysop console
// applies (DosScreenCodec, UTF-8 out), with rows 1..24 scrolling and row 25 the node's own, as on the
// node's local console. A console that attaches mid-call is painted this screen, not a blank; the
// console keeps one too, fed the painted screen and the live output, so it can restore what its own
// notices covered, and writes what its Feed sends on to its terminal.
//
// DOS saves and restores the cursor's place with CSI s and CSI u; terminals differ (libvterm ignores
// them, others take the colours along), so this screen keeps the saved place itself and sends a
// restore as the move to it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "codec/dos_screen.h"
#include "codec/screen_optimizer.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace frundak::console::link {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1..24 scroll; row 25 stays

class SysopScreen {
public:
    SysopScreen();
    ~SysopScreen();
    SysopScreen(const SysopScreen&) = delete;
    SysopScreen& operator=(const SysopScreen&) = delete;

    // Takes DOS output (code page 437, DOS ANSI, the host's control bytes) up to a flush point; appends
    // the bytes a UTF-8 terminal is to be sent when terminalOut is given.
    void Feed(std::string_view dosBytes, std::string* terminalOut = nullptr);
    // Takes bytes already meant for a UTF-8 terminal, such as another screen's Paint.
    void FeedTerminal(std::string_view bytes);

    // The bytes that draw the present screen from nothing on a UTF-8 ANSI terminal: every cell with its
    // colours, the scrolling region, the cursor and the colours in force.
    std::string Paint() const;
    // Redraws one row (1..25) and leaves the cursor and the colours as they were.
    std::string PaintRow(int row) const;
    // Puts the cursor and the colours back where this screen has them, after other text was drawn.
    std::string CursorAndPen() const;
    // DOS output that brings a fresh DosScreenCodec to where this screen's stands: the colours in force,
    // the cursor, and a sequence begun but not yet finished. Sent after a Paint, ahead of the live output.
    std::string DosState() const;
    // True once after anything was written on the bottom row (a row of its own outside the scrolling
    // region, where a console draws its notices and the status line).
    bool TakeBottomRowWritten() { return std::exchange(bottomRowWritten, false); }

private:
    // Draws a row's cells over an erased row; pen is the terminal's colours, as a sequence, before and after.
    void PaintCells(int row, std::string& pen, std::string& out) const;
    // Feeds translated output to the model with the cursor's saves and restores done here; appends what
    // the terminal is to get.
    void FeedTranslated(std::string_view bytes, std::string& out);

    VTerm* vt;
    VTermScreen* screen;
    VTermState* state;
    ScreenOptimizer optimizer;
    DosScreenCodec codec{Charset::Utf8, true};
    bool bottomRowWritten = false;
    bool saved = false;  // a place was saved; until then a restore goes to the top left
    int savedRow = 1;
    int savedColumn = 1;
};

}  // namespace frundak::console::link
