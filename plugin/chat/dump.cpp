// Stub: to be written.
#include "chat/dump.h"

namespace frundak {
void WriteScreenDump(const ChatSession&) {}
}  // namespace frundak
