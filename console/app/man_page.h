// The manual pages, made from the same tables as --help: frundak-host(1) from the option table and the
// commands' usage texts, frundak.ini(5) from the keys of board.ini and the plug-in's settings. The
// build writes them (frundak-host --man 1, --man 5), so a page cannot say other than the program.
#pragma once

#include <string>

namespace frundak::console {

std::string HostManPage();    // frundak-host(1), troff
std::string ConfigManPage();  // frundak.ini(5): frundak.ini and board.ini, troff

}  // namespace frundak::console
