// The page dialogue: the caller asks for the sysop while the page tune plays.
#pragma once

#include "host/chat_config.h"

namespace frundak {

// Returns true when the sysop took the chat; every other ending has returned the caller to the host.
bool RunPageRequest(const ChatConfig& config);

}  // namespace frundak
