// Stub: to be written.
#include "screens/frames.h"

namespace frundak {
void DrawChatFrames(const ChatConfig&, const char*) {}
void RetitleSysopPane(const ChatConfig&, const char*) {}
}  // namespace frundak
