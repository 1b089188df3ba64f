// The pane text model. A pane holds nine lines as typed; TypeKey appends at the cursor, wraps the word
// being typed to the next line when a character lands in the last column, and jump-scrolls by six lines
// when the cursor leaves line 9. The current line's length is always cursorColumn - 1, so typing never
// has to measure a line.
#include "chat/window.h"

#include <cstring>

#include "host/host.h"
#include "screens/styled.h"
#include "term/screen.h"

namespace frundak {
namespace {

// The colour set of a pane that was given none: every class colour 0, which PrintStyled never sends.
constexpr ColourSet kNoColours{};

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr int16_t kWrapColumn = kLineMax + 1;  // the cursor column after a character in column 79
constexpr int kScrollKept = 3;                 // lines 7..9 stay, as lines 1..3

int16_t Row(const ChatWindow& pane) { return static_cast<int16_t>(pane.firstRow + pane.cursorLine - 1); }

char* CurrentLine(ChatWindow& pane) { return pane.lines[pane.cursorLine - 1]; }

void EmptyWord(ChatWindow& pane) {
    pane.word[0] = '\0';
    pane.wordLength = 0;
}

// To column 1 of the next line, scrolling when that would be line 10; the screen cursor is not moved.
void NextLine(ChatWindow& pane, int16_t fontMode) {
    pane.cursorColumn = 1;
    ++pane.cursorLine;
    if (pane.cursorLine > kPaneLines) ScrollPane(pane, fontMode);
}

void Enter(ChatWindow& pane, int16_t fontMode) {
    EmptyWord(pane);
    NextLine(pane, fontMode);
    // The new line is empty and its row already blank.
    MoveCursor(1, Row(pane));
}

void Backspace(ChatWindow& pane) {
    MoveCursor(static_cast<int16_t>(pane.cursorColumn - 1), Row(pane));
    HostPrintf(" ");
    --pane.cursorColumn;
    // Over a space the word is already empty and stays so: the word before it does not come back.
    if (pane.wordLength > 0) pane.word[--pane.wordLength] = '\0';
    MoveCursor(pane.cursorColumn, Row(pane));
    CurrentLine(pane)[pane.cursorColumn - 1] = '\0';
}

// The word that reached column 79 moves to the start of the next line, printed at once without pacing.
void CarryWord(ChatWindow& pane, int16_t fontMode) {
    const int16_t length = pane.wordLength;
    const int16_t left = static_cast<int16_t>(kLineMax - length);  // the column just left of the word
    char* line = CurrentLine(pane);
    // Normally that column holds the space that ended the previous word, and the space goes with the
    // word. After Backspace over that space it holds a typed character instead, which stays.
    const int16_t kept = line[left - 1] == ' ' ? static_cast<int16_t>(left - 1) : left;
    MoveCursor(static_cast<int16_t>(kept + 1), Row(pane));
    HostClearEol();
    line[kept] = '\0';
    NextLine(pane, fontMode);
    MoveCursor(1, Row(pane));
    PrintStyled(PaneColourSet(pane), pane.word, fontMode);
    pane.cursorColumn = static_cast<int16_t>(length + 1);
    MoveCursor(pane.cursorColumn, Row(pane));
    std::memcpy(CurrentLine(pane), pane.word, static_cast<std::size_t>(length) + 1);
}

void Wrap(ChatWindow& pane, int16_t fontMode) {
    if (pane.wordLength < kLineMax) {
        CarryWord(pane, fontMode);
        return;
    }
    // One word fills the whole line: nothing to carry, the line keeps all of it.
    NextLine(pane, fontMode);
    MoveCursor(1, Row(pane));
    EmptyWord(pane);
}

void TypeCharacter(const ChatConfig& config, ChatWindow& pane, uint8_t ch, int16_t fontMode) {
    PutStyledChar(config, pane.cursorColumn, Row(pane), ch, fontMode, pane.selector);
    char* line = CurrentLine(pane);
    line[pane.cursorColumn - 1] = static_cast<char>(ch);
    line[pane.cursorColumn] = '\0';
    ++pane.cursorColumn;
    // Only the space ends a word; punctuation, digits and bytes above 0x7F belong to it.
    if (ch == ' ') {
        EmptyWord(pane);
    } else {
        pane.word[pane.wordLength++] = static_cast<char>(ch);
        pane.word[pane.wordLength] = '\0';
    }
    if (pane.cursorColumn == kWrapColumn) Wrap(pane, fontMode);
}

}  // namespace

ChatWindow MakeSysopPane(const ChatConfig& config) {
    ChatWindow pane;
    pane.colourSet = &config.colorb;
    return pane;
}

ChatWindow MakeCallerPane(const ChatConfig& config) {
    ChatWindow pane;
    pane.firstRow = kCallerFirstRow;
    pane.selector = kCallerSelector;
    pane.colourSet = &config.colora;
    return pane;
}

void ClearPane(ChatWindow& pane) {
    std::memset(pane.lines, 0, sizeof pane.lines);
    std::memset(pane.word, 0, sizeof pane.word);
    pane.wordLength = 0;
    pane.cursorLine = 1;
    pane.cursorColumn = 1;
}

// Control bytes other than Enter and Backspace are dropped without a trace: a caller's CR LF is one Enter.
void TypeKey(const ChatConfig& config, ChatWindow& pane, uint8_t key, int16_t fontMode) {
    if (key == kEnter) {
        Enter(pane, fontMode);
    } else if (key == kBackspace) {
        if (pane.cursorColumn > 1) Backspace(pane);
    } else if (key >= kFirstPrintable) {
        TypeCharacter(config, pane, key, fontMode);
    }
}

void ScrollPane(ChatWindow& pane, int16_t fontMode) {
    SetColour(kWhite);
    for (int i = 0; i < kScrollKept; ++i) {
        std::memcpy(pane.lines[i], pane.lines[kPaneLines - kScrollKept + i], kLineStorage);
    }
    for (int i = kScrollKept; i < kPaneLines; ++i) std::memset(pane.lines[i], 0, kLineStorage);
    RedrawPane(pane, fontMode);
    pane.cursorColumn = 1;
    pane.cursorLine = kScrollKept + 1;
}

const ColourSet& PaneColourSet(const ChatWindow& pane) {
    return pane.colourSet != nullptr ? *pane.colourSet : kNoColours;
}

// PrintStyled sets no colour in mode 5, so the rows would show in whatever colour was left; white first.
void RedrawPane(const ChatWindow& pane, int16_t fontMode) {
    if (fontMode == 5) SetColour(kWhite);
    const ColourSet& set = PaneColourSet(pane);
    for (int i = 0; i < kPaneLines; ++i) {
        MoveCursor(1, static_cast<int16_t>(pane.firstRow + i));
        PrintStyled(set, pane.lines[i], fontMode);
        HostClearEol();
    }
}

}  // namespace frundak
