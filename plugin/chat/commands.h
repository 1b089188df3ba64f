// The sysop commands: control keys offered to DispatchCommand before they are typed.
#pragma once

#include <cstdint>

#include "chat/session.h"
#include "host/chat_config.h"

namespace frundak {

enum class CommandResult {
    Done,        // a command was carried out; poll for the next key
    NotCommand,  // type the key
    ChatOver,    // ESC ended the chat
};

CommandResult DispatchCommand(const ChatConfig& config, ChatSession& session, int16_t key);

}  // namespace frundak
