// Stub: to be written.
#include "chat/styled.h"

namespace frundak {
uint8_t StyleLetter(uint8_t ch, int16_t) { return ch; }
int16_t ClassColour(uint8_t, const ColourSet& set) { return set[5]; }
void PrintStyled(const ColourSet&, const char*, int16_t) {}
void PutStyledChar(const ChatConfig&, int16_t, int16_t, uint8_t, int16_t, int) {}
void RedrawPane(const ChatWindow&, int16_t) {}
}  // namespace frundak
