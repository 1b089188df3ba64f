#include "terminal_screen.h"

#include "changed_rows.h"
#include "codec/cp437.h"
#include "vterm_cells.h"

namespace frundak::e2e {

using testing::CellAt;
using testing::CellChar;
using testing::CellForeground;
using testing::PcColourIndex;

TerminalScreen::TerminalScreen(bool cp437Glyphs, int rowCount, int columnCount)
    : vt(vterm_new(rowCount, columnCount)), cp437(cp437Glyphs), rows(rowCount), columns(columnCount) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    vterm_screen_set_callbacks(screen, &testing::ChangedRowsCallbacks(), &changedRows);
    vterm_screen_reset(screen, 1);
}

void TerminalScreen::Resize(int rowCount, int columnCount) {
    rows = rowCount;
    columns = columnCount;
    vterm_set_size(vt, rowCount, columnCount);
}

TerminalScreen::~TerminalScreen() { vterm_free(vt); }

void TerminalScreen::Feed(std::string_view bytes) {
    if (!cp437) {
        vterm_input_write(vt, bytes.data(), bytes.size());
        return;
    }
    std::string out;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            console::AppendUtf8(out, console::kCp437ToUnicode[byte]);
        }
    }
    vterm_input_write(vt, out.data(), out.size());
}

TerminalScreen::Look TerminalScreen::CellLook(int column, int row) const {
    const VTermScreenCell cell = CellAt(screen, column, row);
    return Look{CellChar(cell), CellForeground(cell), PcColourIndex(cell.bg, -1),
                VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)};
}

std::string TerminalScreen::Glyph(int column, int row) const {
    std::string out;
    console::AppendUtf8(out, CellLook(column, row).glyph);
    return out;
}

std::string TerminalScreen::Row(int row) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) text += Glyph(column, row);
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

int TerminalScreen::Colour(int column, int row) const { return CellLook(column, row).colour; }

int TerminalScreen::Background(int column, int row) const { return CellLook(column, row).background; }

bool TerminalScreen::DefaultForeground(int column, int row) const {
    return CellLook(column, row).defaultForeground;
}

bool TerminalScreen::Blinks(int column, int row) const {
    return CellAt(screen, column, row).attrs.blink != 0;
}

Cell TerminalScreen::Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    return Cell{pos.col + 1, pos.row + 1};
}

// A row written up to its last column (a blank written there counts, an erased cell does not) runs
// on into the next one, as a person reads a wrapped line: the text is looked for in each such run of
// rows, so that where a line wraps (a longer folder name in a message) does not matter.
bool TerminalScreen::Contains(std::string_view text) const {
    std::string run;
    for (int row = 1; row <= rows; ++row) {
        const bool runsOn = CellAt(screen, columns, row).chars[0] != 0;
        if (runsOn) {
            for (int column = 1; column <= columns; ++column) run += Glyph(column, row);
        } else {
            run += Row(row);
        }
        if (run.find(text) != std::string::npos) return true;
        if (!runsOn) run.clear();
    }
    return false;
}

std::string TerminalScreen::Text() const {
    std::string text;
    for (int row = 1; row <= rows; ++row) text += std::to_string(row) + "|" + Row(row) + "\n";
    return text;
}

}  // namespace frundak::e2e
