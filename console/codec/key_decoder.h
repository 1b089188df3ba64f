// The key decoder: turns the bytes a terminal sends for its keys into PC keys, as the plug-in expects
// them: characters in code page 437, extended keys as 16-bit PC codes (scan code high, character 0).
//
// One explicit state machine. xterm, VT and Linux console sequences are decoded (arrows, Home, End,
// PgUp, PgDn, Insert, Delete, F1..F10, modifiers ignored); ESC and a letter is Alt and the letter; ESC
// and another printable byte is dropped; an ESC that nothing follows within the timeout is ESC; DEL is
// Backspace (8). A cursor-position report is its own event. Unknown sequences, operating-system commands
// among them, are decoded and dropped, never passed on as characters.
//
// Sans-I/O: the time comes with each call, so the lone-ESC timeout is a value a test can sit on either
// side of.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/cp437.h"

namespace frundak::console {

using KeyClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kLocalEscTimeout{30};
// A caller's sequence crosses a network and may arrive split: its ESC waits longer for the rest, or a
// split arrow key would end the chat as a lone ESC.
inline constexpr std::chrono::milliseconds kCallerEscTimeout{200};

// PC keyboard codes of the extended keys.
namespace pc_key {
inline constexpr uint16_t kF1 = 0x3B00;  // F2..F10 follow: 0x3C00 .. 0x4400
inline constexpr uint16_t kHome = 0x4700;
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kPageUp = 0x4900;
inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
inline constexpr uint16_t kEnd = 0x4F00;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kPageDown = 0x5100;
inline constexpr uint16_t kInsert = 0x5200;
inline constexpr uint16_t kDelete = 0x5300;
inline constexpr uint16_t kAltC = 0x2E00;
inline constexpr uint16_t kAltH = 0x2300;
inline constexpr uint16_t kAltL = 0x2600;
inline constexpr uint16_t kAltX = 0x2D00;
}  // namespace pc_key

// The PC code of Alt and a letter (either case), or 0 for any other byte.
uint16_t AltLetterCode(uint8_t letter);

struct DecodedKey {
    enum class Kind { Character, Extended, CursorReport };
    Kind kind;
    uint16_t code = 0;  // the character, or the extended key's PC code
    int row = 0;        // of a cursor-position report
    int column = 0;

    bool operator==(const DecodedKey&) const = default;
};

class KeyDecoder {
public:
    // utf8: the terminal sends UTF-8, which becomes code page 437 by AppendCp437's rule (a character it
    // lacks is typed as its look-alike or '?'), and each piece of bytes that is no UTF-8 is one '?'.
    KeyDecoder(std::chrono::milliseconds escTimeout, bool utf8);

    void SetUtf8(bool value) { utf8 = value; }

    // Decodes one byte that arrived at `now`, first settling a lone ESC whose time has run out.
    void Feed(uint8_t byte, KeyClock::time_point now, std::vector<DecodedKey>& out);
    // Settles a lone ESC (or a sequence cut short) whose time has run out by `now`.
    void Tick(KeyClock::time_point now, std::vector<DecodedKey>& out);
    // When Tick has something to settle, if ever.
    std::optional<KeyClock::time_point> Deadline() const;

private:
    enum class State { Ground, Escape, Csi, Ss3, Osc };

    void Ground(uint8_t byte, std::vector<DecodedKey>& out);
    void Key(char32_t codePoint, std::vector<DecodedKey>& out);
    void FinishCsi(uint8_t final, std::vector<DecodedKey>& out);

    std::chrono::milliseconds escTimeout;
    bool utf8;
    State state = State::Ground;
    KeyClock::time_point escapeTime{};
    std::string params;
    Utf8Decoder utf8Decoder;
};

}  // namespace frundak::console
