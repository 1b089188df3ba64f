// Styled text: the five font modes (letter styles) and the colour classes. Every character of pane text
// reaches the screen through PutStyledChar, PrintStyled or RedrawPane.
#pragma once

#include <cstdint>

#include "host/chat_config.h"

namespace frundak {

// The pane selector of PutStyledChar: which colour set a pane's characters take.
inline constexpr int kSysopSelector = 1;   // colour set B
inline constexpr int kCallerSelector = 2;  // colour set A

// Font mode 4: the code page 437 look-alike of each upper-case letter, indexed by letter - 'A'.
inline constexpr uint8_t kLookAlike[26] = {
    0xA6, 0xE1, 0x9B, 0xEB, 0xE4, 0x9F, 0x39, 0xD7, 0xAD, 0xF5, 0x6B, 0xC0, 0x6D,
    0xFC, 0xED, 0x50, 0x71, 0xE2, 0x24, 0xC2, 0xE6, 0xFB, 0x77, 0x78, 0x9D, 0x7A,
};

// The letter transformation of a font mode (modes outside 1..5 act as 1).
uint8_t StyleLetter(uint8_t ch, int16_t fontMode);

// The colour index of ch's colour class in the set.
int16_t ClassColour(uint8_t ch, const ColourSet& set);

// Prints text at the cursor in the font mode, class colours from the set; never paced.
void PrintStyled(const ColourSet& set, const char* text, int16_t fontMode);

// Draws one freshly typed character at (column, row); modes 2, 4 and 5 fade it in over three pacing
// delays. selector 1 takes colour set B, 2 colour set A, anything else no class colour.
void PutStyledChar(const ChatConfig& config, int16_t column, int16_t row, uint8_t ch, int16_t fontMode,
                   int selector);

}  // namespace frundak
