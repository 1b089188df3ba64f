// The animated title bar (row 1) and status bar (row 13).
#pragma once

#include "host/chat_config.h"

namespace frundak {

// 78 steps, one pacing delay each, then the finished status bar.
void PlayLogo(const ChatConfig& config);

}  // namespace frundak
