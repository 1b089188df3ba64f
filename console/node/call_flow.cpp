// The call's policy, written once for a board's call and a door's: who is refused as they come, what the
// sysop's hang-up and lock-out do, the door's clock, and the log's line at the end. What differs between
// the two kinds of call comes from the call's CallPolicy.
#include <fcntl.h>
#include <unistd.h>

#include <type_traits>

#include "codec/text.h"
#include "link_socket/node_exit.h"
#include "node/node.h"
#include "node/stop_signal.h"
#include "store/lockouts.h"

namespace frundak::console {
namespace {

// A lock-out store held by another program is tried again for this long before the caller is told the
// board is closed; each try waits a moment at most, so the sysop's keys act meanwhile.
constexpr std::chrono::milliseconds kLockoutPatience{1000};
constexpr std::chrono::milliseconds kLockoutRetry{200};

// How long a refusal stays on the caller's screen unless they press a key.
constexpr std::chrono::seconds kRefusalHold{5};

// The clock's notice stands on the status row below the chat's frames (row 24 is the caller pane's
// bottom frame) and leaves the cursor where the plug-in had it.
constexpr char kTimeShort[] =
    "\x1b[s\x1b[25;1H\x1b[0;1;33;41m Two minutes left, then back to the board. \x1b[0m\x1b[u";
constexpr char kTimeUp[] = "\x09\n\x01 Your time is up: back to the board.\x09\n";

}  // namespace

// Every call, a board's and a door's: the line attached, the status line shown, the opening log line,
// the flow run until it ends or the line is lost (every host operation throws CarrierLost then, so the
// flow ends wherever it was), the end logged and the line let go.
void Node::ServeOn(CallPolicy callPolicy, std::unique_ptr<CallerLine> line, const std::string& name,
                   const CallOpening& opening, const std::function<void()>& flow) {
    policy = std::move(callPolicy);
    channels.SetStopGoodbyes(*policy.restarting != '\0');
    inCall = true;
    const auto start = StatusClock::now();
    channels.AttachCaller(std::move(line));
    const std::string opened = opening();
    channels.Status().SetVisible(true);
    channels.Status().SetInfo(StatusInfo{name, link::NodeState::LoggingIn, start, true});
    channels.Log(kLogNote, policy.label + opened);
    try {
        flow();
    } catch (const CarrierLost&) {
        // the line is gone: the call ends here, the log already says why
        if (channels.IdledOut()) callEnd = kNodeExitIdle;
    }
    LogCallEnd(start);
    channels.EndCall();
    inCall = false;
}

// Leaves what was just written on the caller's screen until they press a key or the hold is over; a
// line lost meanwhile ends it too (CarrierLost).
void Node::HoldForCaller() {
    channels.Flush();
    (void)channels.PollKey(std::chrono::duration_cast<std::chrono::milliseconds>(kRefusalHold));
}

// Whether the caller is locked out; nothing when the store cannot be read, even after a second's tries.
std::optional<bool> Node::ReadLockout(const std::string& name, const std::string& address) {
    const auto giveUp = KeyClock::now() + kLockoutPatience;
    for (;;) {
        try {
            return LockoutStore(LockoutStorePath(channels.DataFolder()), kNodeBusyTimeoutMs)
                .IsLockedOut(name, address);
        } catch (const std::exception& error) {
            if (KeyClock::now() + kLockoutRetry >= giveUp) {
                channels.Log(kLogError, std::string("Lock-outs cannot be read: ") + error.what());
                return std::nullopt;
            }
        }
        channels.PumpUntil(KeyClock::now() + kLockoutRetry, [] { return false; });
    }
}

// A store that cannot be read might hold this caller: nobody is let in until it reads again.
bool Node::RefuseLockedOut(const std::string& name) {
    const std::string address = policy.addressCounts ? channels.CallerAddress() : std::string();
    const std::optional<bool> lockedOut = ReadLockout(name, address);
    if (lockedOut == false) return false;
    const std::string who = !policy.addressCounts ? name
                            : name.empty()        ? address
                                                  : name + " (" + address + ")";
    if (!lockedOut) {
        channels.Log(kLogError, who + " was refused: the lock-outs cannot be read" + policy.closedLogTail);
        if (*policy.closedNote != '\0') channels.WriteLocal(policy.closedNote);
        channels.Write(policy.closed);
        callEnd = kNodeExitFailed;
    } else {
        channels.Log(kLogNote, who + " is locked out: refused");
        channels.Write(policy.lockedOut);
        callEnd = kNodeExitLockedOut;
    }
    if (policy.holdsRefusal) HoldForCaller();
    channels.HangUp("");
    return true;
}

// The sysop's commands of a call, taken as they arrive, also in the middle of the plug-in's run; Alt-C
// stays a key, for the menu to read in its turn.
bool Node::TakesCommand(SysopCommand command) const {
    return inCall && channels.HasCaller() && command != SysopCommand::Chat;
}

// Acted on between the node's waits, never inside one.
void Node::OnCallEvent(const NodeEvent& event) {
    if (!inCall || !channels.HasCaller()) return;
    std::visit(
        [this](auto value) {
            using Kind = decltype(value);
            if constexpr (std::is_same_v<Kind, SysopCommand>) {
                if (value == SysopCommand::HangUp) HangUpOnCaller();
                if (value == SysopCommand::LockOut) LockOutCaller();
            } else if constexpr (std::is_same_v<Kind, ClockEvent>) {
                OnClock(value);
            }
        },
        event);
}

// The board stops: a chat in progress has its moment (the notice on both screens), anything else ends
// now, the caller told why in either case.
void Node::OnStop(ClockEvent event) {
    if (event == ClockEvent::Stopping && channels.InChat()) {
        channels.Log(kLogNote, "The chat is given " + std::to_string(kStopChatGrace.count()) +
                                   " seconds to end before the node stops");
        channels.Write(policy.restartNotice);
        channels.StopAt(KeyClock::now() + kStopChatGrace);
        return;
    }
    channels.Log(kLogNote, "The caller was told the board is restarting");
    channels.HangUp(policy.restarting);
}

void Node::OnClock(ClockEvent event) {
    if (event == ClockEvent::Stopping || event == ClockEvent::StopDue) {
        OnStop(event);
    } else if (event == ClockEvent::TimeShort) {
        channels.Log(kLogNote, channels.CallerName() + " has two minutes left");
        channels.Write(kTimeShort);
    } else {
        channels.Log(kLogNote, channels.CallerName() + "'s time is up: back to the board");
        channels.HangUp(kTimeUp);
    }
}

// At once, with only what the socket takes now, however far behind the caller is.
void Node::HangUpOnCaller() {
    channels.Log(kLogNote, "The sysop hung up on " + (channels.CallerName().empty() ? channels.CallerAddress()
                                                                                    : channels.CallerName()));
    callEnd = kNodeExitHangUp;
    if (policy.returnsLine) AskBoardToHangUp();
    channels.DropLine();
}

// Before the caller gave a name, the address stands for it.
void Node::LockOutCaller() {
    const std::string address = policy.addressCounts ? channels.CallerAddress() : std::string();
    const std::string name = channels.CallerName().empty() ? channels.CallerAddress() : channels.CallerName();
    const std::string who = policy.addressCounts ? name + " (" + address + ")" : name;
    try {
        LockoutStore store(LockoutStorePath(channels.DataFolder()), kNodeBusyTimeoutMs);
        store.LockOut(name, address);
        channels.Log(kLogNote, "The sysop locked out " + who);
    } catch (const std::exception& error) {
        channels.Log(kLogError, "The lock-out of " + name + " could not be stored: " + error.what() +
                                    policy.lockoutFailedLogTail);
        channels.WriteLocal(policy.lockoutNotStored);
        callEnd = kNodeExitHangUp;
        channels.HangUp(policy.lockoutFailed);
        if (policy.returnsLine) AskBoardToHangUp();
        return;
    }
    callEnd = kNodeExitLockedOut;
    if (policy.holdsRefusal) {
        channels.Write(policy.lockedOutNow);
        HoldForCaller();
        channels.HangUp("");
    } else {
        channels.HangUp(policy.lockedOutNow);
    }
    if (policy.returnsLine) AskBoardToHangUp();
}

void Node::AskBoardToHangUp() {
    const std::string& file = policy.hangUpFile;
    if (file.empty()) {
        channels.Log(kLogNote, "The board has no way to be asked to hang up: the caller goes back to it");
        return;
    }
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        channels.Log(kLogError, file + ": the board's hang-up request cannot be made");
        return;
    }
    close(fd);
    channels.Log(kLogNote, "Asked the board to hang up (" + file + ")");
}

// The log's last line of a call, also of one that ended before the caller gave a name.
void Node::LogCallEnd(StatusClock::time_point start) {
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(StatusClock::now() - start);
    const std::string name =
        channels.CallerName().empty() ? "a caller without a name" : channels.CallerName();
    channels.Log(kLogNote, policy.label + name + " (" + channels.CallerAddress() + ") ended after " +
                               FormatDuration(length) + ", " + std::to_string(channels.CallerKeysTaken()) +
                               " keys typed");
}

}  // namespace frundak::console
