// The rows of a libvterm screen drawn on since they were last taken, for the test screens: a comparison
// of two screens that agreed before need only look at these.
#pragma once

#include <cstdint>

extern "C" {
#include <vterm.h>
}

namespace frundak::testing {

// Screen callbacks that set bit row - 1 of the uint32_t the screen's callback data points to for every
// row a change reaches (a scroll, without moverect, reaches every row it moves).
inline const VTermScreenCallbacks& ChangedRowsCallbacks() {
    static const VTermScreenCallbacks kCallbacks = [] {
        VTermScreenCallbacks callbacks{};
        callbacks.damage = [](VTermRect rect, void* rows) {
            for (int row = rect.start_row; row < rect.end_row && row < 32; ++row)
                *static_cast<uint32_t*>(rows) |= 1u << row;
            return 1;
        };
        return callbacks;
    }();
    return kCallbacks;
}

}  // namespace frundak::testing
