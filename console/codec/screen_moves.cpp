#include "codec/screen_moves.h"

#include <algorithm>
#include <vector>

namespace frundak::console {
namespace {

constexpr char kCsi[] = "\x1b[";
constexpr int kLongestBackspaces = 3;  // from four on, CUB is as short

void AppendNumber(int value, std::string& out) { out += std::to_string(value); }

// CUU, CUD, CUF or CUB by count, which the sequence leaves out when it is 1.
void AppendRelative(int count, char final, std::string& out) {
    out += kCsi;
    if (count != 1) AppendNumber(count, out);
    out += final;
}

void AppendAbsolute(DosPosition to, std::string& out) {
    out += kCsi;
    if (to.row != 1 || to.column != 1) AppendNumber(to.row, out);
    if (to.column != 1) {
        out += ';';
        AppendNumber(to.column, out);
    }
    out += 'H';
}

void KeepShorter(std::string& best, std::string candidate) {
    if (WireLength(candidate) < WireLength(best)) best = std::move(candidate);
}

// Along one row; the row stays as it is.
std::string Horizontal(int from, int to, std::string_view reprint, int backspaces) {
    std::string best;
    if (from == to) return best;
    if (to == 1) return "\r";
    if (to < from) {
        AppendRelative(from - to, 'D', best);
        if (from - to <= std::min(kLongestBackspaces, backspaces))
            best.assign(static_cast<std::size_t>(from - to), '\b');
    } else {
        AppendRelative(to - from, 'C', best);
        if (!reprint.empty()) KeepShorter(best, std::string(reprint));
    }
    std::string fromStart = "\r";
    AppendRelative(to - 1, 'C', fromStart);
    KeepShorter(best, std::move(fromStart));
    return best;
}

std::string Vertical(int from, int to) {
    std::string out;
    if (to < from) AppendRelative(from - to, 'A', out);
    if (to > from) AppendRelative(to - from, 'B', out);
    return out;
}

}  // namespace

std::size_t WireLength(std::string_view bytes) {
    return bytes.size() + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

void AppendCursorMove(const DosPosition* from, DosPosition to, std::string_view reprint, int backspaces,
                      int lastScrollRow, std::string& out) {
    std::string best;
    AppendAbsolute(to, best);
    // CUD stops at the scrolling rows' last, and a line feed there scrolls them: only CUP goes below.
    const bool downOutOfScrollRows = from != nullptr && from->row <= lastScrollRow && to.row > lastScrollRow;
    if (from != nullptr && !downOutOfScrollRows) {
        if (*from == to) return;
        KeepShorter(best,
                    Vertical(from->row, to.row) +
                        Horizontal(from->column, to.column, from->row == to.row ? reprint : "", backspaces));
        // A line feed below the last row would scroll.
        for (int feeds = 1; feeds <= 2 && from->row + feeds == to.row; ++feeds)
            KeepShorter(best,
                        std::string(static_cast<std::size_t>(feeds), '\n') + Horizontal(1, to.column, "", 0));
    }
    out += best;
}

void AppendPenChange(const DosPen& from, const DosPen& to, std::string& out) {
    auto needs = [&](DosPen::Field field, bool differs) {
        return to.Knows(field) && (!from.Knows(field) || differs);
    };
    std::vector<int> step;
    bool turnsOff = false;
    auto flag = [&](DosPen::Field field, bool was, bool wanted, int on, int off) {
        if (!needs(field, was != wanted)) return;
        step.push_back(wanted ? on : off);
        turnsOff = turnsOff || !wanted;
    };
    flag(DosPen::kBright, from.bright, to.bright, 1, 22);  // 21 would be a double underline
    flag(DosPen::kBlink, from.blink, to.blink, 5, 25);
    flag(DosPen::kReverse, from.reverse, to.reverse, 7, 27);
    if (needs(DosPen::kForeground, from.foreground != to.foreground)) step.push_back(30 + to.foreground);
    if (needs(DosPen::kBackground, from.background != to.background)) step.push_back(40 + to.background);
    if (step.empty()) return;

    std::vector<int> reset{0};
    if (to.bright) reset.push_back(1);
    if (to.blink) reset.push_back(5);
    if (to.reverse) reset.push_back(7);
    if (to.foreground != 7) reset.push_back(30 + to.foreground);
    if (to.background != 0) reset.push_back(40 + to.background);

    auto text = [](const std::vector<int>& codes) {
        std::string sequence = kCsi;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (i > 0) sequence += ';';
            AppendNumber(codes[i], sequence);
        }
        return sequence + 'm';
    };
    std::string best = text(step);
    if (to.FullyKnown()) {
        std::string viaReset = text(reset);
        // The codes that turn an attribute off are not ANSI.SYS's: a reset does it wherever it can.
        if (turnsOff || viaReset.size() < best.size()) best = std::move(viaReset);
    }
    out += best;
}

}  // namespace frundak::console
