// The QR code on the terminal: the modules libqrencode makes, drawn two rows a line in half blocks.
#include "auth/qr_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frundak::console::auth {
namespace {

const std::string kUri =
    "otpauth://totp/"
    "Frundak:ann%40bbs?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Frundak&algorithm=SHA1&digits=6"
    "&period=30";

// The text read back into light (true) and dark cells, two a character.
std::vector<std::vector<bool>> Drawn(const std::string& text) {
    // Each of these glyphs takes three bytes in UTF-8, so the loop below steps by three for a
    // glyph and by one for a space.
    const std::string upper = "\xe2\x96\x80", lower = "\xe2\x96\x84", full = "\xe2\x96\x88";
    std::vector<std::vector<bool>> rows;
    for (std::size_t start = 0; start < text.size();) {
        // Every line, the last included, has to end in a line feed. Without one, end would be npos
        // and end + 1 would wrap to 0.
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        EXPECT_EQ(line.rfind("\x1b[97;40m", 0), 0u);  // its own colours, whatever the terminal's
        EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m");
        // The colour sequence in front is 8 bytes long and the reset at the end 4, so 12 bytes are
        // no part of the drawing.
        line = line.substr(8, line.size() - 12);
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            // A space shows only the black background, so both of its cells are dark; the glyphs
            // paint the light cells in the foreground colour.
            if (line[i] == ' ') {
                top.push_back(false), bottom.push_back(false), ++i;
                continue;
            }
            const std::string glyph = line.substr(i, 3);
            top.push_back(glyph == upper || glyph == full);
            bottom.push_back(glyph == lower || glyph == full);
            EXPECT_TRUE(glyph == upper || glyph == lower || glyph == full) << i;
            i += 3;
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

TEST(QrCode, DrawsEveryModuleInsideALightQuietZoneOfTwo) {
    const std::vector<std::vector<bool>> modules = QrModules(kUri);
    ASSERT_FALSE(modules.empty());
    const int width = static_cast<int>(modules.size());
    EXPECT_EQ((width - 17) % 4, 0);  // a QR code's side: 21, 25, 29 ...
    const std::vector<std::vector<bool>> drawn = Drawn(QrCodeText(kUri));
    const int side = width + 4;
    // One line of text holds two rows, so an odd side gets one more light row. A code of 21
    // modules has a side of 21 + 4 = 25 and is drawn as 26 rows in 13 lines.
    ASSERT_EQ(static_cast<int>(drawn.size()), side + side % 2);
    for (int y = 0; y < static_cast<int>(drawn.size()); ++y) {
        ASSERT_EQ(static_cast<int>(drawn[static_cast<std::size_t>(y)].size()), side) << y;
        for (int x = 0; x < side; ++x) {
            // Modules are true where dark, drawn cells true where light, hence the negation below.
            // Because || stops early, y - 2 and x - 2 are used as indexes only inside the code,
            // where they cannot be negative.
            const bool inside = y >= 2 && x >= 2 && y < width + 2 && x < width + 2;
            const bool light =
                !inside || !modules[static_cast<std::size_t>(y - 2)][static_cast<std::size_t>(x - 2)];
            EXPECT_EQ(drawn[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)], light)
                << y << "," << x;
        }
    }
}

TEST(QrCode, HasTheThreeFinderPatternsOfAQrCode) {
    const std::vector<std::vector<bool>> m = QrModules(kUri);
    // A finder pattern is 7 modules wide, so the far ones start at size - 7, which is 14 for a
    // side of 21. They sit in three corners; the bottom right has none.
    const std::size_t last = m.size() - 7;
    for (const auto& [top, left] : {std::pair{std::size_t{0}, std::size_t{0}}, {0, last}, {last, 0}}) {
        for (std::size_t i = 0; i < 7; ++i) {
            // One step of i checks a module on each of the four edges: top, bottom, left and
            // right.
            EXPECT_TRUE(m[top][left + i] && m[top + 6][left + i] && m[top + i][left] && m[top + i][left + 6]);
        }
        EXPECT_FALSE(m[top + 1][left + 1]);  // the light ring
        EXPECT_TRUE(m[top + 3][left + 3]);   // the dark centre
    }
}

// The largest QR code holds 2953 bytes, so 4000 cannot be encoded, and the result is an empty text
// rather than a cut one.
TEST(QrCode, GivesNothingForATextNoQrCodeHolds) { EXPECT_EQ(QrCodeText(std::string(4000, 'x')), ""); }

}  // namespace
}  // namespace frundak::console::auth
