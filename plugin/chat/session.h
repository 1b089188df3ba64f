// The state of the running chat.
#pragma once

#include <cstdint>

#include "chat/window.h"
#include "host/chat_config.h"

namespace frundak {

struct ChatSession {
    ChatWindow sysopPane;
    ChatWindow callerPane;
    int16_t fontMode = 1;
    int16_t nameChoice = 1;     // 1: Gravok1 titles the sysop pane, 2: Gravok2
    int16_t typeAsCaller = -1;  // 1 while the sysop's typing goes into callerPane
    int16_t key = 0;            // the key being handled, HostPollKey's value widened with its sign
};

// Both panes empty, fontMode from the `default` setting, nameChoice 1, typeAsCaller off.
ChatSession MakeChatSession(const ChatConfig& config);

// The display name that nameChoice selects.
const char* SysopName(const ChatConfig& config, const ChatSession& session);

}  // namespace frundak
