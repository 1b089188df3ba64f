#include "node/call_policy.h"

#include <utility>

namespace frundak::console {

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
    };
}

}  // namespace frundak::console
