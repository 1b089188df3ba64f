// A QR code for a terminal (libqrencode): two rows of modules a line of text, drawn with the half-block
// characters in white on black of their own, so that it scans whatever the terminal's colours, with a
// quiet zone of two modules around it. The lowest error correction (7 %) keeps it small: a screen does
// not smudge.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frundak::console::auth {

// The modules, row by row: true where the module is dark. Empty when the text does not fit a QR code.
std::vector<std::vector<bool>> QrModules(std::string_view text);

// The lines to print (UTF-8 with SGR colours, each ending in a reset and '\n'); empty when it does not fit.
std::string QrCodeText(std::string_view text);

}  // namespace frundak::console::auth
