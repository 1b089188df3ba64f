// A real terminal's screen, 80 x 25, as libvterm shows the bytes a program sends: no DOS rules (a line
// feed only moves down, a clear does not home, column 80 waits to wrap), so a test sees what the node's
// output really looks like. For a code page 437 terminal the bytes from 0x80 up are its glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace frundak::e2e {

struct Cell {
    int column;  // from 1
    int row;     // from 1
    bool operator==(const Cell&) const = default;
};

class TerminalScreen {
public:
    explicit TerminalScreen(bool cp437 = false, int rows = 25, int columns = 80);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void Feed(std::string_view bytes);
    void Resize(int rowCount, int columnCount);  // as a terminal emulator's window changes

    // A cell as a person sees it, read at once.
    struct Look {
        char32_t glyph;  // U' ' for an empty cell
        int colour;
        int background;
        bool defaultForeground;
        bool operator==(const Look&) const = default;
    };
    Look CellLook(int column, int row) const;

    std::string Row(int row) const;                // UTF-8, trailing blanks removed
    std::string Glyph(int column, int row) const;  // UTF-8
    int Colour(int column, int row) const;         // foreground 0..15 in PC order (bold 0..7 as 8..15)
    int Background(int column, int row) const;     // 0..7 in PC order; -1 for the terminal's default
    bool DefaultForeground(int column, int row) const;
    bool Blinks(int column, int row) const;
    Cell Cursor() const;
    bool Contains(std::string_view text) const;  // on any row, or across rows it wraps onto
    std::string Text() const;                    // every row, for a failure message
    // The rows drawn on since the last call (bit row - 1).
    uint32_t TakeChangedRows() { return std::exchange(changedRows, 0); }

private:
    VTerm* vt;
    VTermScreen* screen;
    VTermState* state;
    bool cp437;
    int rows;
    int columns;
    uint32_t changedRows = 0;
};

}  // namespace frundak::e2e
