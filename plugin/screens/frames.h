// The four frame lines of the chat screen and the animated pane titles.
#pragma once

#include "host/chat_config.h"

namespace frundak {

// Draws the four frame lines, then the sysop pane's title (row 2) and the caller's (row 14).
void DrawChatFrames(const ChatConfig& config, const char* sysopName);

// Redraws row 2 only: the sysop pane's top frame line, then the title reveal of the name.
void RetitleSysopPane(const ChatConfig& config, const char* sysopName);

}  // namespace frundak
