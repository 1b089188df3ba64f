// The telnet caller's screen model for the browser test: the bytes of a call on standard input, as the
// end-to-end tests' terminal screen (libvterm, code page 437) shows them, out as JSON: the cursor, and
// each cell's character with its foreground and background as PC colours 0..15 (bold lifts 0..7, the
// default background is black).
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "terminal_screen.h"

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    const std::string bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    frundak::e2e::TerminalScreen screen(true);
    screen.Feed(bytes);
    const frundak::e2e::Cell cursor = screen.Cursor();
    std::string out = "{\"cursor\":[" + std::to_string(cursor.column - 1) + "," +
                      std::to_string(cursor.row - 1) + "],\"rows\":[";
    for (int row = 1; row <= 25; ++row) {
        out += row > 1 ? ",[" : "[";
        for (int column = 1; column <= 80; ++column) {
            const int background = screen.Background(column, row);
            out += (column > 1 ? "," : "") + std::string("[") + Quoted(screen.Glyph(column, row)) + "," +
                   std::to_string(screen.Colour(column, row)) + "," +
                   std::to_string(background < 0 ? 0 : background) + "]";
        }
        out += "]";
    }
    std::cout << out << "]}\n";
    return 0;
}
