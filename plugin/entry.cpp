#include "entry.h"

#include <strings.h>

#include "chat/chat.h"
#include "host/chat_config.h"
#include "host/host.h"
#include "page/page.h"
#include "term/keyboard.h"

namespace frundak {
namespace {

constexpr char kPluginName[] = "frundak";

// The host compares its parameter without regard to letter case, so "PAGE" pages too. A host that
// passes no list at all gets the chat.
bool IsPageParameter(int argc, char** argv) {
    return argc != 0 && argv != nullptr && argv[1] != nullptr && strcasecmp(argv[1], "page") == 0;
}

}  // namespace

int PluginEntry(int argc, char** argv) {
    HostInstallHandler(HOST_HANDLER_LOCAL_KEY, KeyIntercept);
    if ((HostUserFlags() & HOST_USER_FLAG_ANSI) == 0) {
        HostPrintf(kNonAnsiRefusal);
        return 0;
    }
    const ChatConfig config = ReadChatConfig(argv != nullptr && argv[0] != nullptr ? argv[0] : kPluginName);
    if (IsPageParameter(argc, argv)) {
        if (RunPageRequest(config)) RunChat(config);
    } else {
        RunChat(config);
    }
    return 0;
}

}  // namespace frundak
