// The pane text model: one ChatWindow per pane, nine lines of typed text, a cursor and the current word.
//
// Invariants kept by every operation: the current line holds exactly cursorColumn - 1 characters; the
// lines after cursorLine are empty; `word` is the last wordLength characters of the current line.
#pragma once

#include <cstdint>

#include "host/chat_config.h"
#include "screens/styled.h"  // the pane selectors

namespace frundak {

inline constexpr int kPaneLines = 9;
inline constexpr int kLineMax = 79;  // characters in a line and in the word
inline constexpr int kLineStorage = 90;

inline constexpr int16_t kSysopFirstRow = 3;
inline constexpr int16_t kCallerFirstRow = 15;

struct ChatWindow {
    char lines[kPaneLines][kLineStorage] = {};  // NUL-terminated, line 1 first; stored as typed
    int16_t cursorLine = 1;                     // 1..9
    int16_t cursorColumn = 1;                   // 1..79 between keys
    char word[kLineStorage] = {};               // NUL-terminated
    int16_t wordLength = 0;
    int16_t firstRow = kSysopFirstRow;  // screen row of line 1
    int selector = kSysopSelector;
    const ColourSet* colourSet = nullptr;  // the configuration's set for this pane
};

ChatWindow MakeSysopPane(const ChatConfig& config);
ChatWindow MakeCallerPane(const ChatConfig& config);

// Empties all nine lines and the word; the cursor goes to line 1, column 1. Draws nothing.
void ClearPane(ChatWindow& pane);

// Feeds one typed key (0x01..0xFF) into the pane and draws its effect.
void TypeKey(const ChatConfig& config, ChatWindow& pane, uint8_t key, int16_t fontMode);

// The jump scroll: lines 7..9 become 1..3, the rest empty, the pane redrawn; cursor to line 4, column 1
// in the model only (the caller moves the screen cursor).
void ScrollPane(ChatWindow& pane, int16_t fontMode);

// The pane's colour set; a pane made without one gets a set of colour 0 in every class.
const ColourSet& PaneColourSet(const ChatWindow& pane);

// Rewrites the pane's nine rows from its lines, each row's tail cleared.
void RedrawPane(const ChatWindow& pane, int16_t fontMode);

}  // namespace frundak
