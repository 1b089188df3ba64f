#include "codec/screen_optimizer.h"

#include <algorithm>

#include "codec/host_codes.h"

namespace frundak::console {
namespace {

constexpr char kCsi[] = "\x1b[";
constexpr char kClear[] = "\x1b[2J";
constexpr int kLongestReprint = 4;  // from five cells on, CUF is shorter
constexpr int kUnknownColumn = 0;   // as codecColumn starts

}  // namespace

void ScreenOptimizer::SetAnsi(bool value) {
    if (value == ansi) return;
    ansi = value;
    reader.Reset();
    Forget();
}

void ScreenOptimizer::Forget() {
    transparent = false;
    codecReader.Reset();
    codecColumn = kUnknownColumn;  // the output from elsewhere went through the codec too
    ForgetCursor();
    wantedPen.known = shownPen.known = 0;
    ForgetCells();
}

void ScreenOptimizer::ForgetCursor() { knowWanted = knowShown = false; }

void ScreenOptimizer::ForgetCells() {
    if (!anyCellKnown) return;
    cells.fill(Cell{});
    anyCellKnown = false;
}

void ScreenOptimizer::FlushPoint(std::string& out) {
    if (!ansi || transparent) return;
    const std::size_t from = out.size();
    SyncCursor(out);
    SyncPen(out);
    FollowCodecColumn(std::string_view(out).substr(from));
}

void ScreenOptimizer::Feed(std::string_view dos, std::string& out) {
    const std::size_t from = out.size();
    FeedBytes(dos, out);
    FollowCodecColumn(std::string_view(out).substr(from));
}

// The codec drops a backspace in column 1. The optimiser counts the columns of what it sent through CR,
// LF, BS, glyphs and the clear only, and sends no more backspaces than that count lets through: at
// times fewer than the codec would pass, never one that it drops.
void ScreenOptimizer::FollowCodecColumn(std::string_view sent) {
    const auto text = [this](uint8_t byte) {
        if (byte == '\r' || byte == '\n' || byte == 12) {
            codecColumn = 1;
        } else if (codecColumn != kUnknownColumn && byte == '\b') {
            codecColumn = std::max(1, codecColumn - 1);
        } else if (codecColumn != kUnknownColumn && byte >= 0x20) {
            codecColumn = codecColumn < kDosColumns ? codecColumn + 1 : 1;
        }
    };
    const auto sequence = [this](uint8_t final) {
        if (final == 'J' && codecReader.Params() == "2") codecColumn = 1;
    };
    for (unsigned char byte : sent) codecReader.Take(byte, text, sequence);
}

void ScreenOptimizer::FeedBytes(std::string_view dos, std::string& out) {
    for (std::size_t i = 0; i < dos.size(); ++i) {
        if (!ansi || transparent) {
            out.append(dos.substr(i));
            return;
        }
        reader.Take(
            static_cast<uint8_t>(dos[i]), [this, &out](uint8_t text) { Text(text, out); },
            [this, &out](uint8_t final) { Sequence(final, out); });
    }
}

void ScreenOptimizer::Text(uint8_t byte, std::string& out) {
    if (const char* sequence = HostControlSequence(byte)) {
        FeedBytes(byte == 12 ? kClear : sequence, out);
        return;
    }
    switch (byte) {
        case '\n':
            LineFeed(out);
            return;
        case '\r':
            if (knowWanted) {
                wanted.column = 1;
            } else {
                out += '\r';
            }
            return;
        case '\b':
            Backspace(out);
            return;
        default:
            break;
    }
    if (byte < 0x20) return;  // shows nothing; the codec drops it
    Glyph(byte, out);
}

void ScreenOptimizer::Backspace(std::string& out) {
    if (!knowWanted) {
        out += '\b';
    } else if (wanted.column > 1) {
        --wanted.column;
    }
}

void ScreenOptimizer::LineFeed(std::string& out) {
    // Below the scrolling rows, on the screen's last, it only returns.
    if (knowWanted && wanted.row != lastScrollRow) {
        wanted = DosPosition{1, std::min(kDosRows, wanted.row + 1)};
        return;
    }
    // On the last scrolling row (or anywhere unknown) it may scroll, and the new row takes the pen's
    // colours.
    SyncCursor(out);
    SyncPen(out);
    out += '\n';
    if (knowWanted) {
        ScrollCells();
        wanted = shown = DosPosition{1, lastScrollRow};
    } else {
        ForgetCells();
    }
}

void ScreenOptimizer::Glyph(uint8_t byte, std::string& out) {
    if (knowWanted && wantedPen.FullyKnown() && !ScrollsAfter(wanted)) {
        const Cell& cell = CellAt(wanted);
        if (cell.known && cell.glyph == byte && cell.pen == wantedPen.Packed()) {
            Advance(wanted);  // the very same cell: writing it changes nothing
            return;
        }
    }
    SyncCursor(out);
    SyncPen(out);
    out += static_cast<char>(byte);
    if (!knowWanted) {
        ForgetCells();
        return;
    }
    Cell& cell = CellAt(shown);
    cell = Cell{byte, shownPen.Packed(), shownPen.FullyKnown()};
    anyCellKnown = anyCellKnown || cell.known;
    if (ScrollsAfter(shown)) {
        ScrollCells();
        shown = DosPosition{1, lastScrollRow};
    } else {
        Advance(shown);
    }
    wanted = shown;
}

void ScreenOptimizer::SetScrollRows(int rows) {
    lastScrollRow = std::clamp(rows, 1, kDosRows);
    Forget();
}

bool ScreenOptimizer::ScrollsAfter(DosPosition position) const {
    return position.column == kDosColumns && position.row == lastScrollRow;
}

void ScreenOptimizer::Advance(DosPosition& position) {
    if (position.column < kDosColumns) {
        ++position.column;
        return;
    }
    position.column = 1;
    if (position.row < kDosRows) ++position.row;
}

void ScreenOptimizer::ScrollCells() {
    if (!anyCellKnown) return;
    const auto end = cells.begin() + lastScrollRow * kDosColumns;
    std::copy(cells.begin() + kDosColumns, end, cells.begin());
    std::fill(end - kDosColumns, end, Cell{});
}

void ScreenOptimizer::Sequence(uint8_t final, std::string& out) {
    const std::string_view params = reader.Params();
    numbers = ParseCsiNumbers(params);
    if (!numbers.plain) {
        PassThrough(final, out);  // private or with intermediates: a mode, a reset, a report
        return;
    }
    switch (final) {
        case 'm':
            Colours(out);
            return;
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
            Move(final, out);
            return;
        case 'J':
            if (params == "2") {
                Clear(out);
            } else {
                Unknown(final, out);
            }
            return;
        case 'K':
            Erase(out);
            return;
        case 's':
        case 'u':
            // ANSI.SYS saves and restores the cursor; other screens take the pen along, or read CSI s
            // as the left and right margins (and home the cursor). Without numbers it is one of these.
            if (params.empty()) {
                Unknown(final, out);
            } else {
                PassThrough(final, out);
            }
            return;
        case 'h':
        case 'l':
        case 'r':
            PassThrough(final, out);  // modes and margins change how later bytes act
            return;
        default:
            Unknown(final, out);
            return;
    }
}

void ScreenOptimizer::Colours(std::string& out) {
    DosPen pen = wantedPen;
    for (std::size_t i = 0; i < numbers.count; ++i) {
        if (!ApplySgrCode(numbers.values[i], pen)) {
            SyncPen(out);
            SendSequence('m', out);
            wantedPen.known = shownPen.known = 0;
            return;
        }
    }
    wantedPen = pen;
}

void ScreenOptimizer::Move(uint8_t final, std::string& out) {
    const bool absolute = final == 'H' || final == 'f';
    if (!knowWanted && !absolute) {
        SendSequence(final, out);  // from an unknown place: the screen moves as it would have
        return;
    }
    const int count = numbers.At(0, 1);
    switch (final) {
        case 'A':
            wanted.row = std::max(1, wanted.row - count);
            break;
        case 'B':
            if (wanted.row <= lastScrollRow && wanted.row + count > lastScrollRow &&
                lastScrollRow < kDosRows) {
                // Terminals differ on whether CUD stops at the scrolling rows' last: it goes as it came.
                SyncCursor(out);
                SendSequence(final, out);
                ForgetCursor();
                return;
            }
            wanted.row = std::min(kDosRows, wanted.row + count);
            break;
        case 'C':
            wanted.column = std::min(kDosColumns, wanted.column + count);
            break;
        case 'D':
            wanted.column = std::max(1, wanted.column - count);
            break;
        default:
            wanted =
                DosPosition{std::clamp(numbers.At(1, 1), 1, kDosColumns), std::clamp(count, 1, kDosRows)};
            knowWanted = true;
            break;
    }
}

void ScreenOptimizer::Clear(std::string& out) {
    SyncPen(out);  // the screen is cleared to the pen's colours
    out += kClear;
    knowWanted = knowShown = true;
    wanted = shown = DosPosition{1, 1};
    ForgetCells();
}

void ScreenOptimizer::Erase(std::string& out) {
    SyncCursor(out);
    SyncPen(out);
    SendSequence('K', out);
    if (!knowShown) {
        ForgetCells();
        return;
    }
    const int from = numbers.values[0] == 0 ? shown.column : 1;
    for (int column = from; column <= kDosColumns; ++column) CellAt(DosPosition{column, shown.row}) = Cell{};
}

void ScreenOptimizer::Unknown(uint8_t final, std::string& out) {
    SyncCursor(out);
    SyncPen(out);
    SendSequence(final, out);
    ForgetCursor();
    wantedPen.known = shownPen.known = 0;
    ForgetCells();
}

void ScreenOptimizer::PassThrough(uint8_t final, std::string& out) {
    Unknown(final, out);
    transparent = true;
}

void ScreenOptimizer::SendSequence(uint8_t final, std::string& out) {
    out += kCsi;
    out += reader.Params();
    out += static_cast<char>(final);
}

void ScreenOptimizer::SyncCursor(std::string& out) {
    if (!knowWanted || (knowShown && shown == wanted)) return;
    const std::string glyphs = knowShown ? Reprint(wanted) : std::string();
    AppendCursorMove(knowShown ? &shown : nullptr, wanted, glyphs, std::max(0, codecColumn - 1),
                     lastScrollRow, out);
    shown = wanted;
    knowShown = true;
}

// The cells from the shown cursor up to `to` on its row, when writing them again with the pen in force
// leaves them as they are.
std::string ScreenOptimizer::Reprint(DosPosition to) {
    std::string glyphs;
    if (to.row != shown.row || to.column <= shown.column || to.column - shown.column > kLongestReprint ||
        !shownPen.FullyKnown())
        return glyphs;
    for (int column = shown.column; column < to.column; ++column) {
        const Cell& cell = CellAt(DosPosition{column, to.row});
        if (!cell.known || cell.pen != shownPen.Packed()) return std::string();
        glyphs += static_cast<char>(cell.glyph);
    }
    return glyphs;
}

void ScreenOptimizer::SyncPen(std::string& out) {
    AppendPenChange(shownPen, wantedPen, out);
    shownPen = wantedPen;
}

}  // namespace frundak::console
