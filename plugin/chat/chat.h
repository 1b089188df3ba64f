// The chat: its screen and its key loop.
#pragma once

#include "chat/session.h"
#include "host/chat_config.h"

namespace frundak {

// Builds the chat screen, writes the greeting and runs the key loop until ESC ends the chat.
void RunChat(const ChatConfig& config);

// The screen cursor to the cursor of the pane that the last key belongs to.
void PlaceCursor(const ChatSession& session);

// Rebuilds the whole chat screen from the session: frames, logo, both panes, the cursor.
void RepaintChatScreen(const ChatConfig& config, const ChatSession& session);

}  // namespace frundak
