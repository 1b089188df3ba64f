#include "auth/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace frundak::console::auth {
namespace {

constexpr int kQuietZone = 2;
constexpr char kColours[] = "\x1b[97;40m";  // light modules drawn in bright white on black
constexpr char kReset[] = "\x1b[0m";
constexpr const char* kHalves[2][2] = {
    // [upper light][lower light]
    {" ", "\xe2\x96\x84"},             // both dark; the lower half light (U+2584)
    {"\xe2\x96\x80", "\xe2\x96\x88"},  // the upper half light (U+2580); both light (U+2588)
};

}  // namespace

std::vector<std::vector<bool>> QrModules(std::string_view text) {
    const std::string copy(text);
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(copy.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) return {};
    std::vector<std::vector<bool>> modules(static_cast<std::size_t>(code->width));
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x)
            modules[static_cast<std::size_t>(y)].push_back((code->data[y * code->width + x] & 1) != 0);
    }
    return modules;
}

std::string QrCodeText(std::string_view text) {
    const std::vector<std::vector<bool>> modules = QrModules(text);
    if (modules.empty()) return {};
    const int width = static_cast<int>(modules.size());
    const int side = width + 2 * kQuietZone;
    // Outside the code is the quiet zone, light.
    auto light = [&](int y, int x) {
        y -= kQuietZone;
        x -= kQuietZone;
        if (y < 0 || x < 0 || y >= width || x >= width) return true;
        return !modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
    };
    std::string out;
    for (int y = 0; y < side; y += 2) {
        out += kColours;
        for (int x = 0; x < side; ++x) out += kHalves[light(y, x) ? 1 : 0][light(y + 1, x) ? 1 : 0];
        out += kReset;
        out += '\n';
    }
    return out;
}

}  // namespace frundak::console::auth
