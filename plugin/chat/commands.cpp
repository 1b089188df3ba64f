// Stub: to be written.
#include "chat/commands.h"

namespace frundak {
CommandResult DispatchCommand(const ChatConfig&, ChatSession&, int16_t) { return CommandResult::NotCommand; }
}  // namespace frundak
