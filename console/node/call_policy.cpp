#include "node/call_policy.h"

#include <utility>

#include "node/stop_signal.h"

namespace frundak::console {

static_assert(kStopChatGrace == std::chrono::seconds(10), "the restart notice names the chat's moment");

CallPolicy BoardCallPolicy() {
    return CallPolicy{
        .label = "Call from ",
        .addressCounts = true,
        .holdsRefusal = false,
        .returnsLine = false,
        .hangUpFile = {},
        .lockedOut = "\x09\n\x01 You are locked out of this node.\x09\n",
        .lockedOutNow = "\x09\r\n\x01 The sysop has locked you out of this node.\x09\r\n",
        .closed = "\x09\n\x01 The board is closed for a moment. Please call again soon.\x09\n",
        .closedNote = "\x09\r\n\x01 The lock-outs cannot be read: callers are refused (see the log).\x09\r\n",
        .closedLogTail = ", so the board is closed",
        .lockoutNotStored =
            "\x09\r\n\x01 The lock-out could not be stored: the caller is only hung up (see the host "
            "log).\x09\r\n",
        // A lock-out that was not stored is not claimed: the caller may come back, and is told the truth.
        .lockoutFailed =
            "\x09\r\n\x01 The sysop has ended your call; a lock-out could not be stored.\x09\r\n",
        .lockoutFailedLogTail = "; the call is only hung up",
        .restarting = "\x09\r\n\x01The board is restarting; please call again in a minute.\x09\r\n",
        // On the status row below the chat's frames, as the door's clock notice, the cursor left where
        // the plug-in had it.
        .restartNotice =
            "\x1b[s\x1b[25;1H\x1b[0;1;33;41m The board is restarting: this chat ends within 10 "
            "seconds. \x1b[0m\x1b[u",
    };
}

CallPolicy DoorCallPolicy(std::string hangUpFile) {
    return CallPolicy{
        .label = "Door call of ",
        .addressCounts = false,
        .holdsRefusal = true,
        .returnsLine = true,
        .hangUpFile = std::move(hangUpFile),
        .lockedOut = "\x09\n\x01 You are locked out of the sysop's chat.\x09\n",
        .lockedOutNow = "\x09\r\n\x01 The sysop has locked you out of the chat.\x09\r\n",
        .closed = "\x09\n\x01 The sysop's chat is closed for a moment. Please try again soon.\x09\n",
        .closedNote = "",
        .closedLogTail = "",
        .lockoutNotStored =
            "\x09\r\n\x01 The lock-out could not be stored: the caller is only sent back (see the host "
            "log).\x09\r\n",
        .lockoutFailed = "\x09\r\n\x01 The sysop has ended the chat; a lock-out could not be stored.\x09\r\n",
        .lockoutFailedLogTail = "",
        .restarting = "",
        .restartNotice = "",
    };
}

}  // namespace frundak::console
