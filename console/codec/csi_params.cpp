#include "codec/csi_params.h"

#include <algorithm>

namespace frundak::console {
namespace {

constexpr int kLargestNumber = 9999;

}  // namespace

CsiNumbers ParseCsiNumbers(std::string_view params) {
    CsiNumbers numbers;
    numbers.count = 1;
    bool dropping = false;  // past the last number kept
    for (char ch : params) {
        if (ch == ';') {
            dropping = numbers.count == CsiNumbers::kMost;
            if (!dropping) numbers.values[numbers.count++] = 0;
        } else if (ch >= '0' && ch <= '9') {
            if (dropping) continue;
            int& value = numbers.values[numbers.count - 1];
            value = std::min(value * 10 + (ch - '0'), kLargestNumber);
        } else {
            numbers.count = 0;
            return numbers;
        }
    }
    numbers.plain = true;
    return numbers;
}

}  // namespace frundak::console
