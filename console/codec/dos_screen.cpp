#include "codec/dos_screen.h"

#include <algorithm>
#include <charconv>

#include "codec/cp437.h"
#include "codec/csi_params.h"
#include "codec/host_codes.h"

namespace frundak::console {
namespace {

constexpr char kNewLine[] = "\r\n";
constexpr char kHome[] = "\x1b[H";
constexpr char kFormFeed[] = "\x0c";

int ClampColumn(int value) { return std::clamp(value, 1, kDosColumns); }

// A DOS cursor or erase sequence reads two numbers at most: the rest is left out, since some terminals
// (libvterm among them) take no more than 16 and go wrong past them.
std::string_view UsedParams(std::string_view params) {
    const std::size_t first = params.find(';');
    if (first == std::string_view::npos) return params;
    return params.substr(0, params.find(';', first + 1));
}

void AppendNumber(std::string& out, int value) {
    char number[4];
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    out.append(number, end);
}

}  // namespace

std::string_view CharsetName(Charset charset) { return charset == Charset::Utf8 ? "UTF-8" : "code page 437"; }

DosScreenCodec::DosScreenCodec(Charset charsetValue, bool ansiValue)
    : charset(charsetValue), ansi(ansiValue) {}

void DosScreenCodec::SetCharset(Charset value) {
    if (value != charset) sentKnown = false;
    charset = value;
}

bool DosScreenCodec::TakeCleared() {
    bool was = cleared;
    cleared = false;
    return was;
}

void DosScreenCodec::Encode(std::string_view bytes, std::string& out) {
    for (unsigned char byte : bytes) {
        reader.Take(
            byte, [this, &out](uint8_t text) { Text(text, out); },
            [this, &out](uint8_t final) { Sequence(final, out); });
    }
}

void DosScreenCodec::Text(uint8_t byte, std::string& out) {
    if (const char* sequence = HostControlSequence(byte)) {
        if (ansi) {
            Encode(byte == 12 ? "\x1b[2J" : sequence, out);  // the clear homes the cursor itself
        } else if (byte == 12) {
            out += kFormFeed;
            column = 1;
        }
        return;
    }
    switch (byte) {
        case '\n':
            out += kNewLine;
            column = 1;
            return;
        case '\r':
            out += '\r';
            column = 1;
            return;
        case '\b':
            if (column > 1) {
                out += '\b';
                --column;
            }
            return;
        default:
            break;
    }
    if (byte < 0x20) return;  // other control bytes show nothing on this screen
    Glyph(byte, out);
}

void DosScreenCodec::Glyph(uint8_t byte, std::string& out) {
    if (charset == Charset::Utf8) {
        AppendUtf8(out, kCp437ToUnicode[byte]);
    } else {
        out += static_cast<char>(byte);
    }
    if (column < kDosColumns) {
        ++column;
        return;
    }
    column = 1;
    // A DOS screen moves on as soon as column 80 is written; a UTF-8 terminal would wait.
    if (charset == Charset::Utf8) out += kNewLine;
}

void DosScreenCodec::Sequence(uint8_t final, std::string& out) {
    if (!ansi) return;
    const std::string_view params = reader.Params();
    const CsiNumbers numbers = ParseCsiNumbers(params);
    if (charset == Charset::Cp437) {
        // A BBS terminal speaks DOS ANSI itself: the sequence goes out as it came. The column still
        // follows the moves, so that a backspace is dropped only in column 1.
        out += "\x1b[";
        out += params;
        out += static_cast<char>(final);
        if (final == 'J' && params == "2") {
            out += kHome;
            column = 1;
            cleared = true;
        } else if (numbers.plain) {
            FollowColumn(final, numbers);
        }
        return;
    }
    if (!numbers.plain) return;  // private and malformed sequences are no DOS sequences
    switch (final) {
        case 'm':
            for (std::size_t i = 0; i < numbers.count; ++i) ApplySgrCode(numbers.values[i], now);
            Colours(out);
            return;
        case 'H':
        case 'f':
        case 'C':
        case 'D':
        case 'G':
        case 's':
        case 'u':
            FollowColumn(final, numbers);
            break;
        case 'A':
        case 'B':
        case 'K':
            break;
        case 'J':
            out += "\x1b[";
            out += UsedParams(params);
            out += 'J';
            if (params == "2") {
                out += kHome;
                column = 1;
                cleared = true;
            }
            return;
        default:
            return;  // nothing else is a DOS ANSI sequence
    }
    out += "\x1b[";
    out += UsedParams(params);
    out += static_cast<char>(final);
}

// The column after a cursor sequence (the rows are the terminal's business).
void DosScreenCodec::FollowColumn(uint8_t final, const CsiNumbers& numbers) {
    switch (final) {
        case 'H':
        case 'f':
            column = ClampColumn(numbers.At(1, 1));
            return;
        case 'C':
            column = ClampColumn(column + numbers.At(0, 1));
            return;
        case 'D':
            column = ClampColumn(column - numbers.At(0, 1));
            return;
        case 'G':
            column = ClampColumn(numbers.At(0, 1));
            return;
        case 's':
            savedColumn = column;
            return;
        case 'u':
            column = savedColumn;
            return;
        default:
            return;
    }
}

// Relative colours: only what changed, where nothing needs switching off (only a reset does that).
void DosScreenCodec::Colours(std::string& out) {
    if (!relativeColours || !sentKnown || (sent.blink && !now.blink) || (sent.reverse && !now.reverse)) {
        AllColours(out);
        return;
    }
    if (now.Packed() == sent.Packed()) return;
    std::string codes;
    if (now.blink != sent.blink) codes += "5;";
    if (now.reverse != sent.reverse) codes += "7;";
    if (now.foreground != sent.foreground || now.bright != sent.bright) {
        AppendNumber(codes, (now.bright ? 90 : 30) + now.foreground);
        codes += ';';
    }
    if (now.background != sent.background) {
        AppendNumber(codes, 40 + now.background);
        codes += ';';
    }
    codes.back() = 'm';
    out += "\x1b[";
    out += codes;
    sent = now;
}

// The whole attribute state, so that no terminal default is ever in force.
void DosScreenCodec::AllColours(std::string& out) {
    out += "\x1b[0;";
    if (now.blink) out += "5;";
    if (now.reverse) out += "7;";
    AppendNumber(out, (now.bright ? 90 : 30) + now.foreground);
    out += ';';
    AppendNumber(out, 40 + now.background);
    out += 'm';
    sent = now;
    sentKnown = true;
}

}  // namespace frundak::console
