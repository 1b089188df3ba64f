#include "screen_model.h"

#include "codec/cp437.h"
#include "codec/host_codes.h"
#include "vterm_cells.h"

namespace frundak::testing {
namespace {}  // namespace

ScreenModel::ScreenModel() {
    vt = vterm_new(kScreenRows, kScreenColumns);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    vterm_screen_reset(screen, 1);
}

ScreenModel::~ScreenModel() { vterm_free(vt); }

void ScreenModel::Feed(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    Translate(bytes, out);
    Write(out);
}

void ScreenModel::Write(std::string& out) {
    if (!out.empty()) vterm_input_write(vt, out.data(), out.size());
    out.clear();
}

// A DOS screen wraps as soon as column 80 is written (libvterm would wait for the next character).
void ScreenModel::Print(std::string& out, std::string_view glyph) {
    Write(out);
    VTermPos before;
    vterm_state_get_cursorpos(state, &before);
    out.append(glyph);
    if (before.col == kScreenColumns - 1) out += "\r\n";
    Write(out);
}

// A DOS ANSI screen: a clear homes the cursor, a line feed is a new line, code page 437 glyphs.
void ScreenModel::Translate(std::string_view bytes, std::string& out) {
    for (unsigned char byte : bytes) {
        switch (parse) {
            case Parse::Escape:
                out += static_cast<char>(byte);
                if (byte == '[') {
                    parse = Parse::Csi;
                    csiParams.clear();
                } else {
                    parse = Parse::Text;
                }
                continue;
            case Parse::Csi:
                out += static_cast<char>(byte);
                if (byte >= 0x40 && byte <= 0x7E) {
                    parse = Parse::Text;
                    if (byte == 'J' && csiParams == "2") out += "\x1b[H";
                } else {
                    csiParams += static_cast<char>(byte);
                }
                continue;
            case Parse::Text:
                break;
        }
        if (byte == 0x1B) {
            out += static_cast<char>(byte);
            parse = Parse::Escape;
        } else if (const char* sequence = console::HostControlSequence(byte)) {
            out += sequence;
        } else if (byte == '\n') {
            out += "\r\n";
        } else if (byte == '\r' || byte == '\b') {
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            // other control bytes show nothing
        } else if (byte < 0x7F) {
            const char ascii = static_cast<char>(byte);
            Print(out, std::string_view(&ascii, 1));
        } else {
            std::string glyph;
            console::AppendUtf8(glyph, console::kCp437ToUnicode[byte]);
            Print(out, glyph);
        }
    }
}

char32_t ScreenModel::Char(int column, int row) const { return CellChar(CellAt(screen, column, row)); }

std::string ScreenModel::Glyph(int column, int row) const {
    std::string out;
    console::AppendUtf8(out, Char(column, row));
    return out;
}

int ScreenModel::Colour(int column, int row) const { return CellForeground(CellAt(screen, column, row)); }

int ScreenModel::Background(int column, int row) const {
    return PcColourIndex(CellAt(screen, column, row).bg, 0);
}

std::string ScreenModel::Text(int row, int firstColumn, int lastColumn) const {
    std::string out;
    for (int column = firstColumn; column <= lastColumn; ++column)
        console::AppendUtf8(out, Char(column, row));
    return out;
}

std::string ScreenModel::Row(int row) const {
    int last = kScreenColumns;
    while (last > 0 && Char(last, row) == U' ') --last;
    return Text(row, 1, last);
}

bool ScreenModel::IsBlank(int row, int firstColumn, int lastColumn) const {
    for (int column = firstColumn; column <= lastColumn; ++column) {
        if (Char(column, row) != U' ') return false;
    }
    return true;
}

std::string ScreenModel::ColourRuns(int row, int firstColumn, int lastColumn) const {
    std::string out;
    int start = firstColumn;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        int colour = Colour(column, row);
        if (column < lastColumn && Colour(column + 1, row) == colour) continue;
        if (!out.empty()) out += "; ";
        out += std::to_string(start);
        if (column != start) {
            out += '-';
            out += std::to_string(column);
        }
        out += ' ';
        out += std::to_string(colour);
        start = column + 1;
    }
    return out;
}

Position ScreenModel::Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    return Position{pos.col + 1, pos.row + 1};
}

}  // namespace frundak::testing
