/*
 * Turns a DOS host's byte stream into input for libvterm and reads the resulting cells back in PC
 * terms. Feed runs the bytes through a three-state parser whose state outlives the call, so an
 * escape sequence may be split across two feeds. Control output is batched in a string, while a
 * printed character is written at once because its wrap depends on the real cursor column. Cell
 * readers go through CellLook and, like Cursor, count columns and rows from 1.
 */
#include "screen_model.h"

#include <algorithm>
#include <vector>

#include "changed_rows.h"
#include "codec/cp437.h"
#include "codec/host_codes.h"
#include "vterm_cells.h"

namespace frundak::testing {
namespace {

constexpr std::size_t kMostNumbers = 16;

// A sequence as libvterm can take it: it goes wrong past 16 numbers. The colours of a longer SGR go in
// several; any other sequence keeps its first 16.
void AppendSequence(std::string_view params, char final, std::string& out) {
    // Empty numbers count too: "1;;3" gives three entries, and empty parameters give one empty
    // entry.
    std::vector<std::string_view> numbers;
    for (std::size_t from = 0;;) {
        const std::size_t end = params.find_first_of(";:", from);
        numbers.push_back(params.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    if (numbers.size() <= kMostNumbers) {
        out += "\x1b[";
        out += params;
        out += final;
        return;
    }
    // With 18 numbers, an 'm' steps by 16 and goes out as numbers 1 to 16, then 17 and 18 in a
    // second sequence. Another final byte steps by 18, so the loop runs once and the inner bound
    // drops the last two.
    const std::size_t step = final == 'm' ? kMostNumbers : numbers.size();
    for (std::size_t first = 0; first < numbers.size(); first += step) {
        out += "\x1b[";
        for (std::size_t i = first; i < std::min(first + kMostNumbers, numbers.size()); ++i) {
            if (i > first) out += ';';
            out += numbers[i];
        }
        out += final;
    }
}

}  // namespace

ScreenModel::ScreenModel() {
    vt = vterm_new(kScreenRows, kScreenColumns);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    // libvterm keeps this pointer to changedRows and the callback writes through it during later
    // input, so the object must stay at one address.
    vterm_screen_set_callbacks(screen, &ChangedRowsCallbacks(), &changedRows);
    vterm_screen_reset(screen, 1);
}

// Frees screen and state as well, since both belong to vt.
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
    // Pending cursor moves must reach libvterm first, or the column read below would be out of
    // date.
    Write(out);
    VTermPos before;
    vterm_state_get_cursorpos(state, &before);
    out.append(glyph);
    // libvterm counts columns from 0, so column 80 is 79 here. The added return and line feed take
    // the cursor to the next row, scrolling if it was on the last one.
    if (before.col == kScreenColumns - 1) out += "\r\n";
    Write(out);
}

// A DOS ANSI screen: a clear homes the cursor, a line feed is a new line, code page 437 glyphs.
void ScreenModel::Translate(std::string_view bytes, std::string& out) {
    for (unsigned char byte : bytes) {
        switch (parse) {
            case Parse::Escape:
                if (byte == '[') {
                    parse = Parse::Csi;
                    csiParams.clear();
                } else {
                    out += '\x1b';
                    out += static_cast<char>(byte);
                    parse = Parse::Text;
                }
                continue;
            case Parse::Csi:
                if (byte >= 0x40 && byte <= 0x7E) {
                    parse = Parse::Text;
                    AppendSequence(csiParams, static_cast<char>(byte), out);
                    // libvterm leaves the cursor in place on a clear, so the home has to follow
                    // it.
                    if (byte == 'J' && csiParams == "2") out += "\x1b[H";
                } else {
                    csiParams += static_cast<char>(byte);
                }
                continue;
            case Parse::Text:
                break;
        }
        if (byte == 0x1B) {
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
            // 0x7F comes here too and prints as a code page glyph.
            std::string glyph;
            console::AppendUtf8(glyph, console::kCp437ToUnicode[byte]);
            Print(out, glyph);
        }
    }
}

ScreenModel::Look ScreenModel::CellLook(int column, int row) const {
    const VTermScreenCell cell = CellAt(screen, column, row);
    return Look{CellChar(cell), CellForeground(cell), PcColourIndex(cell.bg, 0)};
}

char32_t ScreenModel::Char(int column, int row) const { return CellLook(column, row).glyph; }

std::string ScreenModel::Glyph(int column, int row) const {
    std::string out;
    console::AppendUtf8(out, Char(column, row));
    return out;
}

int ScreenModel::Colour(int column, int row) const { return CellLook(column, row).colour; }

int ScreenModel::Background(int column, int row) const { return CellLook(column, row).background; }

std::string ScreenModel::Text(int row, int firstColumn, int lastColumn) const {
    std::string out;
    for (int column = firstColumn; column <= lastColumn; ++column)
        console::AppendUtf8(out, Char(column, row));
    return out;
}

std::string ScreenModel::Row(int row) const {
    // An all-blank row brings last down to 0, and Text(row, 1, 0) then returns an empty string.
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
        // A run closes at lastColumn or where the next cell differs. Columns 10 to 12 with colours
        // 7, 7, 9: 10 continues, 11 writes "10-11 7" and moves start to 12, and 12 writes "; 12
        // 9".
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
