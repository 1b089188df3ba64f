// Stub: to be written.
#include "page/message.h"

namespace frundak {
void LeaveMessageToSysop(char*, int16_t) {}
}  // namespace frundak
