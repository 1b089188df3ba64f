// One line typed at the cursor, as a state machine without I/O: each key goes in, what to echo comes
// out, and the step says when the line is done. Every prompt of the host takes its line this way; what
// tells them apart is in the rules (how long a line may get, what DEL, ESC and Tab do). Only printable
// characters are ever kept, so no byte typed comes back to a screen as a control sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace frundak::console {

struct LineRules {
    std::size_t longest = 0;
    bool deleteRubsOut = false;  // DEL takes back a character as Backspace does; else it is ignored
    bool escapeCancels = false;  // ESC ends the line, empty; else it is ignored
    bool tabIsBlank = false;     // Tab types a blank; else it is ignored
};

enum class LineEvent {
    None,       // the key changes nothing (a control key, an extended key, Backspace on an empty line)
    Typed,      // the character was added
    RubbedOut,  // the last character was taken back
    Full,       // a printable character that did not fit: the line is at its longest
    Entered,    // Enter: the line is done
    Cancelled,  // the line was thrown away and is done
};

struct LineStep {
    LineEvent event = LineEvent::None;
    std::string echo;  // the bytes that show the change at the cursor
};

// One key (a code page 437 character, or an extended key with the scan code high) on the line.
LineStep LineKey(std::string& line, const LineRules& rules, uint16_t key);

}  // namespace frundak::console
