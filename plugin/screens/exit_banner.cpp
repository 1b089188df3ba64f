// Stub: to be written.
#include "screens/exit_banner.h"

namespace frundak {
const char kExitBanner[] = "FRuNDaK v1.0";
void PlayExitBanner(const ChatConfig&, const char*) {}
}  // namespace frundak
