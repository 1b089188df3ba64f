// The DOS screen codec: turns what the plug-in prints (code page 437, ANSI sequences, the host's control
// bytes) into what a terminal needs in order to show the picture a DOS ANSI screen shows.
//
// For a UTF-8 terminal (the sysop's console, a caller on xterm) every glyph is translated, a line feed
// starts the next row at column 1, a clear also homes the cursor, a character written in column 80 wraps
// at once (a modern terminal waits for the next character), and colours are explicit: an attribute reset
// means light grey on black and bright colours are sent as bright colours, whatever the terminal's theme.
// The codec follows the cursor column through the cursor sequences for the wrap. Where the codec is the
// only writer of colours to its terminal, a colour change may go out as what changed since the colours
// it last sent (SetRelativeColours); the first colours, and the first after ForgetColours, go out whole.
//
// For a code page 437 terminal (a BBS caller) the bytes go out as they are; only the host's control
// bytes and line feeds are translated. For both, a backspace in column 1 is dropped; without ANSI every
// escape sequence is dropped.
//
// Sans-I/O: bytes in, bytes out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/csi_params.h"
#include "codec/dos_pen.h"
#include "codec/dos_reader.h"

namespace frundak::console {

enum class Charset { Cp437, Utf8 };

// "code page 437" or "UTF-8", as the log names it.
std::string_view CharsetName(Charset charset);

inline constexpr int kDosColumns = 80;

class DosScreenCodec {
public:
    explicit DosScreenCodec(Charset charset, bool ansi = true);

    void SetCharset(Charset value);
    void SetAnsi(bool value) { ansi = value; }
    void SetRelativeColours(bool on) { relativeColours = on; }
    // Something else set the terminal's colours: the next colours go out whole.
    void ForgetColours() { sentKnown = false; }

    // Appends the translation of bytes to out. Sequences may be split across calls.
    void Encode(std::string_view bytes, std::string& out);

    int Column() const { return column; }  // 1..80, as the DOS screen has it
    // True once after a clear of the whole screen was encoded.
    bool TakeCleared();
    // The escape sequence the input has begun and not ended, as it came (see DosReader).
    std::string Unfinished() const { return reader.Unfinished(); }

private:
    void Text(uint8_t byte, std::string& out);
    void Glyph(uint8_t byte, std::string& out);
    void Sequence(uint8_t final, std::string& out);
    void FollowColumn(uint8_t final, const CsiNumbers& numbers);
    void Colours(std::string& out);
    void AllColours(std::string& out);

    Charset charset;
    bool ansi;
    DosReader reader;
    int column = 1;
    int savedColumn = 1;
    bool cleared = false;
    DosPen now;   // in force
    DosPen sent;  // on the terminal, when sentKnown
    bool sentKnown = false;
    bool relativeColours = false;
};

}  // namespace frundak::console
