// The parameters of a control sequence (ESC [ parameters final), as the DOS screen codec and the key
// decoder read them: numbers apart by ';', an empty number 0, a number past 9999 held at 9999.
//
// Sans-I/O: the parameter bytes in, the numbers out, nothing allocated.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace frundak::console {

struct CsiNumbers {
    static constexpr std::size_t kMost = 33;  // the numbers of 32 parameter bytes; later ones are dropped
    std::array<int, kMost> values{};
    std::size_t count = 0;
    // False when a byte is no digit or ';': a private or intermediate byte makes a sequence that
    // neither a DOS screen nor a PC keyboard knows.
    bool plain = false;

    // The number at index, or fallback when it is missing or 0 (a sequence's default).
    int At(std::size_t index, int fallback) const {
        return index < count && values[index] != 0 ? values[index] : fallback;
    }
};

CsiNumbers ParseCsiNumbers(std::string_view params);

}  // namespace frundak::console
