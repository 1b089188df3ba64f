// The four frame lines of the chat screen and the animated pane titles.
#pragma once

#include "host/chat_config.h"

namespace frundak {

// The sysop pane's frame lines; the page dialogue's input frame is drawn from them too.
// Row 2. The only line that resets the colours first; it ends in blue, which the lines below start in.
inline constexpr char kSysopTopLine[] =
    "\x1b[0;34m\xda\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4"
    "\x1b[0;34m\xc4\xbf";

// Row 12, ending in a line feed: with one more line feed it carries the cursor to row 14.
inline constexpr char kSysopBottomLine[] =
    "\xc0\xc4"
    "\x1b[37m\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4"
    "\x1b[0;34m\xc4"
    "\x1b[1m\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1;34m\xc4\xc4\xc4\xc4"
    "\x1b[0;34m\xc4\xc4\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4"
    "\x1b[0;37m\xc4\xc4\xc4"
    "\x1b[1m\xc4\xc4\xc4\xc4"
    "\x1b[0;37m\xc4\xd9\n";

// Draws the four frame lines, then the sysop pane's title (row 2) and the caller's (row 14).
void DrawChatFrames(const ChatConfig& config, const char* sysopName);

// Redraws row 2 only: the sysop pane's top frame line, then the title reveal of the name.
void RetitleSysopPane(const ChatConfig& config, const char* sysopName);

}  // namespace frundak
