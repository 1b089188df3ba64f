// A screen as a person sees it: 80 x 25 cells fed with the bytes a host sends, shown as a DOS ANSI
// terminal shows them (code page 437 glyphs, a clear homes the cursor, a line feed starts the next row
// at column 1, a character written in column 80 wraps at once, the host's control bytes as their
// colours). Built on libvterm.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace frundak::testing {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Position {
    int column;  // from 1
    int row;     // from 1
    bool operator==(const Position&) const = default;
};

// Positions read as (column, row) in failure messages.
inline void PrintTo(const Position& position, std::ostream* out) {
    *out << "(" << position.column << ", " << position.row << ")";
}

class ScreenModel {
public:
    ScreenModel();
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void Feed(std::string_view bytes);

    // A cell as a person sees it, read at once.
    struct Look {
        char32_t glyph;  // U' ' for an empty cell
        int colour;
        int background;
        bool operator==(const Look&) const = default;
    };

    // Cells, (column, row) from 1.
    Look CellLook(int column, int row) const;
    char32_t Char(int column, int row) const;      // U' ' for an empty cell
    std::string Glyph(int column, int row) const;  // the character as UTF-8
    int Colour(int column, int row) const;         // foreground, 0..15 in PC order (bold 0..7 as 8..15)
    int Background(int column, int row) const;     // 0..7 in PC order

    // A row's text as UTF-8 from firstColumn to lastColumn, trailing blanks kept.
    std::string Text(int row, int firstColumn = 1, int lastColumn = kScreenColumns) const;
    // A row's text with trailing blanks removed.
    std::string Row(int row) const;
    // True when every cell of the row from firstColumn to lastColumn is blank.
    bool IsBlank(int row, int firstColumn = 1, int lastColumn = kScreenColumns) const;
    // The foreground colour runs of a row as "first-last colour; ..." ("1-5 1; 6-12 9"), a single
    // column as "46 7".
    std::string ColourRuns(int row, int firstColumn, int lastColumn) const;

    Position Cursor() const;
    // The rows drawn on since the last call (bit row - 1), so that a comparison of two screens that
    // agreed before need only look at these.
    uint32_t TakeChangedRows() { return std::exchange(changedRows, 0); }

private:
    void Translate(std::string_view bytes, std::string& out);
    void Write(std::string& out);
    void Print(std::string& out, std::string_view glyph);

    VTerm* vt;
    VTermScreen* screen;
    VTermState* state;
    enum class Parse { Text, Escape, Csi } parse = Parse::Text;
    std::string csiParams;
    uint32_t changedRows = 0;
};

}  // namespace frundak::testing
