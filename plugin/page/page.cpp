// Stub: to be written.
#include "page/page.h"

namespace frundak {
bool RunPageRequest(const ChatConfig&) { return false; }
}  // namespace frundak
