#include "chat/session.h"

namespace frundak {

ChatSession MakeChatSession(const ChatConfig& config) {
    ChatSession session;
    session.sysopPane = MakeSysopPane(config);
    session.callerPane = MakeCallerPane(config);
    session.fontMode = config.defaultMode;
    return session;
}

const char* SysopName(const ChatConfig& config, const ChatSession& session) {
    return session.nameChoice == 2 ? config.Gravok2 : config.Gravok1;
}

}  // namespace frundak
