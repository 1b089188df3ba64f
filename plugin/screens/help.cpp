// Stub: to be written.
#include "screens/help.h"

namespace frundak {
void ShowHelpWindow() {}
}  // namespace frundak
