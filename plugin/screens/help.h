// The help box over the chat screen.
#pragma once

namespace frundak {

// Draws the box in rows 7..19, columns 21..59, and returns after the first non-zero key.
void ShowHelpWindow();

}  // namespace frundak
