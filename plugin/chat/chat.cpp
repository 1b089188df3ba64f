// Stub: to be written.
#include "chat/chat.h"

namespace frundak {
void RunChat(const ChatConfig&) {}
void PlaceCursor(const ChatSession&) {}
void RepaintChatScreen(const ChatConfig&, const ChatSession&) {}
}  // namespace frundak
