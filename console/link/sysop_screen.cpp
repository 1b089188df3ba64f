#include "link/sysop_screen.h"

extern "C" {
#include <vterm.h>
}

#include <string>

#include "codec/cp437.h"

namespace frundak::console::link {
namespace {

constexpr char kScrollRegion[] = "\x1b[1;24r";  // also homes the cursor
constexpr char kFromNothing[] = "\x1b[r\x1b[0m\x1b[2J";
constexpr char kPlain[] = "\x1b[0m";
constexpr char kEraseRow[] = "\x1b[0m\x1b[2K";

struct Pen {
    VTermColor fg;
    VTermColor bg;
    bool bold = false;
    int underline = 0;
    bool blink = false;
    bool reverse = false;
};

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

void AppendColour(std::string& out, const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return;
    const int base = foreground ? 30 : 40;
    out += ';';
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        const int index = colour.indexed.idx;
        if (index < 8) {
            AppendNumber(out, base + index);
        } else if (index < 16) {
            AppendNumber(out, base + 60 + index - 8);
        } else {
            AppendNumber(out, base + 8);
            out += ";5;";
            AppendNumber(out, index);
        }
        return;
    }
    AppendNumber(out, base + 8);
    out += ";2;";
    AppendNumber(out, colour.rgb.red);
    out += ';';
    AppendNumber(out, colour.rgb.green);
    out += ';';
    AppendNumber(out, colour.rgb.blue);
}

// The whole attribute state as one sequence that starts from a reset.
std::string Sgr(const Pen& pen) {
    std::string out = "\x1b[0";
    if (pen.bold) out += ";1";
    if (pen.underline == VTERM_UNDERLINE_SINGLE) out += ";4";
    if (pen.underline == VTERM_UNDERLINE_DOUBLE) out += ";21";
    if (pen.blink) out += ";5";
    if (pen.reverse) out += ";7";
    AppendColour(out, pen.fg, true);
    AppendColour(out, pen.bg, false);
    out += 'm';
    return out;
}

Pen CellPen(const VTermScreenCell& cell) {
    return Pen{cell.fg,
               cell.bg,
               cell.attrs.bold != 0,
               static_cast<int>(cell.attrs.underline),
               cell.attrs.blink != 0,
               cell.attrs.reverse != 0};
}

Pen StatePen(const VTermState* state) {
    Pen pen;
    VTermValue value;
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    pen.fg = value.color;
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    pen.bg = value.color;
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
    pen.bold = value.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
    pen.underline = value.number;
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
    pen.blink = value.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value);
    pen.reverse = value.boolean != 0;
    return pen;
}

void AppendMove(std::string& out, int row, int column) {
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
}

// A DOS colour (ANSI order 0..7, bright 8..15) of a pen's colour, or the fallback for a default one.
int DosColour(const VTermColor& colour, bool foreground, int fallback) {
    const bool isDefault =
        foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour);
    if (isDefault || !VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx >= 16) return fallback;
    return colour.indexed.idx;
}

// libvterm's damage callback: notes a change that reaches the bottom row (a rectangle's end is past it).
int NoteBottomRow(VTermRect rect, void* written) {
    if (rect.end_row >= kScreenRows) *static_cast<bool*>(written) = true;
    return 1;
}

}  // namespace

SysopScreen::SysopScreen() : vt(vterm_new(kScreenRows, kScreenColumns)) {
    optimizer.SetScrollRows(kScrollRows);
    // Whatever else a console draws (a paint, a notice) ends with this screen's colours again, so the
    // terminal has the colours this codec sent last.
    codec.SetRelativeColours(true);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    state = vterm_obtain_state(vt);
    static const VTermScreenCallbacks kCallbacks = [] {
        VTermScreenCallbacks callbacks{};
        callbacks.damage = &NoteBottomRow;
        return callbacks;
    }();
    vterm_screen_set_callbacks(screen, &kCallbacks, &bottomRowWritten);
    vterm_screen_reset(screen, 1);
    FeedTerminal(kScrollRegion);
}

SysopScreen::~SysopScreen() { vterm_free(vt); }

void SysopScreen::Feed(std::string_view dosBytes, std::string* terminalOut) {
    std::string dos;
    optimizer.Feed(dosBytes, dos);
    optimizer.FlushPoint(dos);
    std::string translated;
    codec.Encode(dos, translated);
    std::string out;
    FeedTranslated(translated, out);
    if (terminalOut != nullptr) terminalOut->append(out);
}

void SysopScreen::FeedTranslated(std::string_view bytes, std::string& out) {
    DosReader reader;  // the codec sends whole sequences only
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (reader.Read(static_cast<uint8_t>(bytes[i])) != DosReader::Byte::Sequence) continue;
        const char final = bytes[i];
        if (final != 's' && final != 'u') continue;
        const std::size_t begins = i - reader.Params().size() - 2;  // where its ESC is
        const std::string_view before = bytes.substr(from, begins - from);
        FeedTerminal(before);
        out += before;
        from = i + 1;
        VTermPos cursor;
        vterm_state_get_cursorpos(state, &cursor);
        if (final == 's') {
            saved = true;
            savedRow = cursor.row + 1;
            savedColumn = cursor.col + 1;
            continue;
        }
        std::string move;
        AppendMove(move, saved ? savedRow : 1, saved ? savedColumn : 1);
        FeedTerminal(move);
        out += move;
    }
    const std::string_view rest = bytes.substr(from);
    FeedTerminal(rest);
    out += rest;
}

void SysopScreen::FeedTerminal(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(vt, bytes.data(), bytes.size());
}

void SysopScreen::PaintCells(int row, std::string& pen, std::string& out) const {
    int terminalColumn = 0;  // where the terminal's cursor stands, 0 when not on this row
    for (int column = 1; column <= kScreenColumns; ++column) {
        if (column < terminalColumn) continue;  // covered by a wide glyph
        // libvterm ends a cell's characters at the first 0 and leaves the rest as it found them.
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
        const std::string sgr = Sgr(CellPen(cell));
        const bool blank = cell.chars[0] == 0 || cell.chars[0] == ' ';
        if (blank && sgr == kPlain) continue;
        if (terminalColumn != column) AppendMove(out, row, column);
        if (sgr != pen) out += sgr, pen = sgr;
        AppendUtf8(out, cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
        for (int i = 1; cell.chars[0] != 0 && i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
            AppendUtf8(out, static_cast<char32_t>(cell.chars[i]));
        }
        terminalColumn = column + (cell.width > 1 ? cell.width : 1);
    }
}

std::string SysopScreen::Paint() const {
    std::string out = kFromNothing;
    std::string pen = kPlain;  // the colours the terminal writes with as the rows go by
    for (int row = 1; row <= kScreenRows; ++row) PaintCells(row, pen, out);
    out += kScrollRegion;
    out += CursorAndPen();
    return out;
}

std::string SysopScreen::PaintRow(int row) const {
    std::string out;
    if (row < 1 || row > kScreenRows) return out;
    AppendMove(out, row, 1);
    out += kEraseRow;
    std::string pen = kPlain;
    PaintCells(row, pen, out);
    out += CursorAndPen();
    return out;
}

std::string SysopScreen::CursorAndPen() const {
    std::string out;
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    AppendMove(out, cursor.row + 1, cursor.col + 1);
    out += Sgr(StatePen(state));
    return out;
}

std::string SysopScreen::DosState() const {
    const Pen pen = StatePen(state);
    std::string out;
    const bool plain = VTERM_COLOR_IS_DEFAULT_FG(&pen.fg) && VTERM_COLOR_IS_DEFAULT_BG(&pen.bg) &&
                       !pen.bold && !pen.blink && !pen.reverse;
    if (!plain) {
        const int foreground = DosColour(pen.fg, true, 7);
        out += "\x1b[0";
        if (pen.bold || foreground >= 8) out += ";1";
        if (pen.blink) out += ";5";
        if (pen.reverse) out += ";7";
        out += ';';
        AppendNumber(out, 30 + foreground % 8);
        out += ';';
        AppendNumber(out, 40 + DosColour(pen.bg, false, 0) % 8);
        out += 'm';
    }
    if (saved) {
        AppendMove(out, savedRow, savedColumn);
        out += "\x1b[s";
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(state, &cursor);
    AppendMove(out, cursor.row + 1, cursor.col + 1);
    // The optimiser holds a sequence begun until it ends; out of its way the codec does.
    out += optimizer.Unfinished();
    out += codec.Unfinished();
    return out;
}

}  // namespace frundak::console::link
