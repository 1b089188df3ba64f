// Stub: to be written.
#include "screens/logo.h"

namespace frundak {
void PlayLogo(const ChatConfig&) {}
}  // namespace frundak
