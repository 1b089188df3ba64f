#include "codec/screen_optimizer.h"

#include <algorithm>

#include "codec/host_codes.h"

namespace frundak::console {
namespace {

constexpr std::size_t kMaxParams = 32;  // as the codec: a longer sequence is garbage and dropped
constexpr char kCsi[] = "\x1b[";
constexpr char kClear[] = "\x1b[2J";
constexpr int kLongestReprint = 4;  // from five cells on, CUF is shorter
constexpr DosPosition kLastCell{kDosColumns, kDosRows};
constexpr int kUnknownColumn = 0;  // as codecColumn starts

// The numbers of a sequence's parameters; an empty one is 0. False when a byte is no digit or ';'.
bool ParseNumbers(std::string_view text, std::vector<int>& numbers) {
    numbers.clear();
    int value = 0;
    for (char ch : text) {
        if (ch == ';') {
            numbers.push_back(value);
            value = 0;
        } else if (ch >= '0' && ch <= '9') {
            value = std::min(value * 10 + (ch - '0'), 9999);
        } else {
            return false;
        }
    }
    numbers.push_back(value);
    return true;
}

int Nth(const std::vector<int>& numbers, std::size_t index) {
    return index < numbers.size() && numbers[index] != 0 ? numbers[index] : 1;
}

// Sets one SGR code on the pen; false for a code a DOS screen does not know.
bool ApplyColourCode(int code, DosPen& pen) {
    if (code == 0) {
        pen = DosPen{};
    } else if (code == 1 || code == 22) {
        pen.bright = code == 1;
        pen.known |= DosPen::kBright;
    } else if (code == 5 || code == 25) {
        pen.blink = code == 5;
        pen.known |= DosPen::kBlink;
    } else if (code == 7 || code == 27) {
        pen.reverse = code == 7;
        pen.known |= DosPen::kReverse;
    } else if ((code >= 30 && code <= 37) || code == 39) {
        pen.foreground = code == 39 ? 7 : code - 30;
        pen.known |= DosPen::kForeground;
    } else if ((code >= 40 && code <= 47) || code == 49) {
        pen.background = code == 49 ? 0 : code - 40;
        pen.known |= DosPen::kBackground;
    } else {
        return false;
    }
    return true;
}

}  // namespace

void ScreenOptimizer::SetAnsi(bool value) {
    if (value == ansi) return;
    ansi = value;
    parse = Parse::Text;
    Forget();
}

void ScreenOptimizer::Forget() {
    transparent = false;
    codecParse = Parse::Text;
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

// The codec for a code page 437 screen follows the column only through CR, LF, BS, glyphs and the clear,
// and drops a backspace where it believes the cursor is in column 1: the optimiser keeps the same count
// so that it never sends a backspace the codec would drop.
void ScreenOptimizer::FollowCodecColumn(std::string_view sent) {
    for (unsigned char byte : sent) {
        if (codecParse == Parse::Csi) {
            if (byte >= 0x40 && byte <= 0x7E) {
                codecParse = Parse::Text;
                if (byte == 'J' && codecParams == "2") codecColumn = 1;
            } else {
                codecParams += static_cast<char>(byte);  // what is sent is whole: nothing breaks off
            }
        } else if (codecParse == Parse::Escape) {
            codecParse = byte == '[' ? Parse::Csi : Parse::Text;
            codecParams.clear();
        } else if (byte == 0x1B) {
            codecParse = Parse::Escape;
        } else if (byte == '\r' || byte == '\n' || byte == 12) {
            codecColumn = 1;
        } else if (codecColumn == kUnknownColumn) {
            continue;
        } else if (byte == '\b') {
            codecColumn = std::max(1, codecColumn - 1);
        } else if (byte >= 0x20) {
            codecColumn = codecColumn < kDosColumns ? codecColumn + 1 : 1;
        }
    }
}

void ScreenOptimizer::FeedBytes(std::string_view dos, std::string& out) {
    for (std::size_t i = 0; i < dos.size(); ++i) {
        if (!ansi || transparent) {
            out.append(dos.substr(i));
            return;
        }
        const auto byte = static_cast<uint8_t>(dos[i]);
        switch (parse) {
            case Parse::Text:
                Text(byte, out);
                break;
            case Parse::Escape:
                if (byte == '[') {
                    parse = Parse::Csi;
                    params.clear();
                } else if (byte != 0x1B) {
                    parse = Parse::Text;  // the codec drops every other escape, and so its byte
                }
                break;
            case Parse::Csi:
                if (byte >= 0x40 && byte <= 0x7E) {
                    parse = Parse::Text;
                    Sequence(byte, out);
                } else if (byte >= 0x20 && byte <= 0x3F && params.size() < kMaxParams) {
                    params += static_cast<char>(byte);
                } else {
                    parse = Parse::Text;  // broken off: the codec drops the sequence, the byte is text
                    if (byte < 0x20 || byte > 0x3F) Text(byte, out);
                }
                break;
        }
    }
}

void ScreenOptimizer::Text(uint8_t byte, std::string& out) {
    if (const char* sequence = HostControlSequence(byte)) {
        FeedBytes(byte == 12 ? kClear : sequence, out);
        return;
    }
    switch (byte) {
        case 0x1B:
            parse = Parse::Escape;
            return;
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
    if (knowWanted && wanted.row < kDosRows) {
        wanted = DosPosition{1, wanted.row + 1};
        return;
    }
    // On the last row (or anywhere unknown) it may scroll, and the new row takes the pen's colours.
    SyncCursor(out);
    SyncPen(out);
    out += '\n';
    if (knowWanted) {
        ScrollCells();
        wanted = shown = DosPosition{1, kDosRows};
    } else {
        ForgetCells();
    }
}

void ScreenOptimizer::Glyph(uint8_t byte, std::string& out) {
    if (knowWanted && wantedPen.FullyKnown() && wanted != kLastCell) {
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
    if (shown == kLastCell) {
        ScrollCells();
        shown = DosPosition{1, kDosRows};
    } else {
        Advance(shown);
    }
    wanted = shown;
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
    std::copy(cells.begin() + kDosColumns, cells.end(), cells.begin());
    std::fill(cells.end() - kDosColumns, cells.end(), Cell{});
}

void ScreenOptimizer::Sequence(uint8_t final, std::string& out) {
    if (!ParseNumbers(params, numbers)) {
        PassThrough(final, out);  // private or with intermediates: a mode, a reset, a report
        return;
    }
    switch (final) {
        case 'm':
            Colours(numbers, out);
            return;
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
            Move(final, numbers, out);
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

void ScreenOptimizer::Colours(const std::vector<int>& codes, std::string& out) {
    DosPen pen = wantedPen;
    for (int code : codes) {
        if (!ApplyColourCode(code, pen)) {
            SyncPen(out);
            SendSequence('m', out);
            wantedPen.known = shownPen.known = 0;
            return;
        }
    }
    wantedPen = pen;
}

void ScreenOptimizer::Move(uint8_t final, const std::vector<int>& values, std::string& out) {
    const bool absolute = final == 'H' || final == 'f';
    if (!knowWanted && !absolute) {
        SendSequence(final, out);  // from an unknown place: the screen moves as it would have
        return;
    }
    const int count = Nth(values, 0);
    switch (final) {
        case 'A':
            wanted.row = std::max(1, wanted.row - count);
            break;
        case 'B':
            wanted.row = std::min(kDosRows, wanted.row + count);
            break;
        case 'C':
            wanted.column = std::min(kDosColumns, wanted.column + count);
            break;
        case 'D':
            wanted.column = std::max(1, wanted.column - count);
            break;
        default:
            wanted = DosPosition{std::clamp(Nth(values, 1), 1, kDosColumns), std::clamp(count, 1, kDosRows)};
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
    const int from = numbers.front() == 0 ? shown.column : 1;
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
    out += params;
    out += static_cast<char>(final);
}

void ScreenOptimizer::SyncCursor(std::string& out) {
    if (!knowWanted || (knowShown && shown == wanted)) return;
    const std::string glyphs = knowShown ? Reprint(wanted) : std::string();
    AppendCursorMove(knowShown ? &shown : nullptr, wanted, glyphs, std::max(0, codecColumn - 1), out);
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
