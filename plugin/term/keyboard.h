// The sysop's local keyboard: the intercept of ten extended keys, and the key left behind at the end.
#pragma once

#include <cstdint>

namespace frundak {

// PC keyboard codes (scan code in the high byte, character 0) taken away from the host.
inline constexpr uint16_t kInterceptedKeys[10] = {
    0x1200,  // Alt-E
    0x2400,  // Alt-J
    0x2E00,  // Alt-C
    0x3200,  // Alt-M
    0x3B00,  // F1
    0x4800,  // Up arrow
    0x4B00,  // Left arrow
    0x4D00,  // Right arrow
    0x4F00,  // End
    0x5000,  // Down arrow
};

// The handler of kind 6: 1 takes the key (an exact 16-bit match), 0 leaves it to the host.
extern "C" int16_t KeyIntercept(uint16_t key);

void FlushKeyboard();       // drops the local keyboard's type-ahead
void StuffKey(uint8_t ch);  // queues one key (scan code 0) on the local keyboard

}  // namespace frundak
