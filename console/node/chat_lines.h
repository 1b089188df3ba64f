// The lines of a chat as each side types them, for the transcript: keys in, finished lines out. Each
// side has a line being typed; a printable key adds to it, Backspace takes back its last character,
// Enter finishes it, and a line that would pass 79 characters wraps as the chat's panes wrap, at the last
// space (the word goes on to the next line; a word longer than a line is cut). Other control keys (the
// chat's commands) type nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/node_io.h"  // KeySide

namespace frundak::console {

inline constexpr std::size_t kChatLineLength = 79;

struct ChatLine {
    KeySide side;
    std::string text;  // code page 437, as typed
};

struct ChatLines {
    std::array<std::string, 2> typing;  // the line being typed: the sysop's, the caller's
};

// The line this key finished, if it finished one (an empty line is none).
std::optional<ChatLine> FollowChatKey(ChatLines& lines, KeySide side, uint8_t key);

// The lines still being typed when the chat ends, the sysop's first; both sides start afresh.
std::vector<ChatLine> FinishChatLines(ChatLines& lines);

}  // namespace frundak::console
