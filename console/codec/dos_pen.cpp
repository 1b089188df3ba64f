#include "codec/dos_pen.h"

namespace frundak::console {

uint16_t DosPen::Packed() const {
    return static_cast<uint16_t>(foreground | background << 3 | bright << 6 | blink << 7 | reverse << 8);
}

bool ApplySgrCode(int code, DosPen& pen) {
    if (code == 0) {
        pen = DosPen{};
    } else if (code == 1 || code == 22) {
        pen.bright = code == 1;
        pen.known |= DosPen::kBright;
    } else if (code == 5 || code == 25) {
        pen.blink = code == 5;
        pen.known |= DosPen::kBlink;
    } else if (code == 7 || code == 27) {
        pen.reverse = code == 7;
        pen.known |= DosPen::kReverse;
    } else if ((code >= 30 && code <= 37) || code == 39) {
        pen.foreground = code == 39 ? 7 : code - 30;
        pen.known |= DosPen::kForeground;
    } else if ((code >= 40 && code <= 47) || code == 49) {
        pen.background = code == 49 ? 0 : code - 40;
        pen.known |= DosPen::kBackground;
    } else {
        return false;
    }
    return true;
}

}  // namespace frundak::console
