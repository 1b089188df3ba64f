#include "term/keyboard.h"

#include "host/host.h"

namespace frundak {

extern "C" int16_t KeyIntercept(uint16_t key) {
    for (uint16_t taken : kInterceptedKeys) {
        if (key == taken) return 1;
    }
    return 0;
}

void FlushKeyboard() { PlatformFlushLocalKeys(); }

void StuffKey(uint8_t ch) { PlatformStuffLocalKey(ch, 0); }

}  // namespace frundak
