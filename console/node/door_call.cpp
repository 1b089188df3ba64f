// The door's flow: the board has already asked who the caller is and knows their terminal, so the door
// takes the drop file's word for both, refuses a locked-out name, and runs the plug-in once. The board
// keeps the caller: a lost line, the end of the caller's time and the sysop's hang-up all end the run
// the same way, and the door leaves the connection as it found it.
#include <fcntl.h>
#include <unistd.h>

#include "node/node.h"
#include "store/lockouts.h"

namespace frundak::console {
namespace {

// The door clock's own host keys: scan codes no keyboard sends, acted on between waits like Alt-H.
constexpr uint16_t kTimeShortKey = 0xFE00;
constexpr uint16_t kTimeUpKey = 0xFD00;

// How long a refusal stays on the caller's screen unless they press a key: the board draws its menu
// over it as soon as the door ends.
constexpr std::chrono::seconds kRefusalHold{5};

// In code page 437 with the host's control bytes (1..7 colour, 9 resets). The notice stands on the
// status row below the chat's frames (row 24 is the caller pane's bottom frame) and leaves the cursor
// where the plug-in had it.
constexpr char kTimeShort[] =
    "\x1b[s\x1b[25;1H\x1b[0;1;33;41m Two minutes left, then back to the board. \x1b[0m\x1b[u";
constexpr char kTimeUp[] = "\x09\n\x01 Your time is up: back to the board.\x09\n";
constexpr char kLockedOut[] = "\x09\n\x01 You are locked out of the sysop's chat.\x09\n";
constexpr char kLockedOutNow[] = "\x09\r\n\x01 The sysop has locked you out of the chat.\x09\r\n";
constexpr char kClosed[] = "\x09\n\x01 The sysop's chat is closed for a moment. Please try again soon.\x09\n";
constexpr char kLockoutNotStored[] =
    "\x09\r\n\x01 The lock-out could not be stored: the caller is only sent back (see the host log).\x09\r\n";
constexpr char kLockoutFailed[] =
    "\x09\r\n\x01 The sysop has ended the chat; a lock-out could not be stored.\x09\r\n";

// Leaves what was just written on the caller's screen until they press a key or the hold is over; a
// line lost meanwhile ends it too (CarrierLost).
void HoldForCaller(NodeChannels& channels) {
    channels.Flush();
    (void)channels.PollKey(std::chrono::duration_cast<std::chrono::milliseconds>(kRefusalHold));
}

// Tells the node's loop when the caller's time is short and when it is up, besides what it watches.
class DoorClock : public LoopWatch {
public:
    DoorClock(NodeChannels& channelsRef, LoopWatch* innerWatch, std::optional<KeyClock::time_point> endAt)
        : channels(channelsRef), inner(innerWatch), end(endAt) {}

    void AppendPollFds(std::vector<pollfd>& fds) const override {
        if (inner != nullptr) inner->AppendPollFds(fds);
    }

    void Service(std::span<const pollfd> fds, KeyClock::time_point now) override {
        if (inner != nullptr) inner->Service(fds, now);
        if (!end) return;
        if (!warned && now >= *end - kDoorTimeWarning) {
            warned = true;
            channels.QueueHostKey(kTimeShortKey);
        }
        if (!over && now >= *end) {
            over = true;
            channels.QueueHostKey(kTimeUpKey);
        }
    }

    std::optional<KeyClock::time_point> Deadline() const override {
        std::optional<KeyClock::time_point> due = inner != nullptr ? inner->Deadline() : std::nullopt;
        std::optional<KeyClock::time_point> own;
        if (end && !warned)
            own = *end - kDoorTimeWarning;
        else if (end && !over)
            own = *end;
        if (own && (!due || *own < *due)) due = own;
        return due;
    }

private:
    NodeChannels& channels;
    LoopWatch* inner;
    std::optional<KeyClock::time_point> end;
    bool warned = false;
    bool over = false;
};

// The sysop's keys and the clock's, as a door acts on them.
class DoorKeys {
public:
    DoorKeys(NodeChannels& channelsRef, std::string hangUpFileValue)
        : channels(channelsRef), hangUpFile(std::move(hangUpFileValue)) {}

    bool Takes(uint16_t code) const {
        return channels.HasCaller() && (code == pc_key::kAltH || code == pc_key::kAltL);
    }

    void Act(uint16_t code) {
        if (!channels.HasCaller()) return;
        if (code == kTimeShortKey) {
            channels.Log(kLogNote, channels.CallerName() + " has two minutes left");
            channels.Write(kTimeShort);
        } else if (code == kTimeUpKey) {
            channels.Log(kLogNote, channels.CallerName() + "'s time is up: back to the board");
            channels.HangUp(kTimeUp);
        } else if (code == pc_key::kAltH) {
            channels.Log(kLogNote, "The sysop hung up on " + channels.CallerName());
            AskBoardToHangUp();
            channels.DropLine();
        } else if (code == pc_key::kAltL) {
            LockOut();
        }
    }

private:
    // Door lock-outs go by name alone: the address a door sees is the board's, shared by its callers.
    void LockOut() {
        const std::string name = channels.CallerName();
        bool stored = true;
        try {
            LockoutStore store(LockoutStorePath(channels.DataFolder()), kNodeBusyTimeoutMs);
            store.LockOut(name, "");
            channels.Log(kLogNote, "The sysop locked out " + name);
        } catch (const std::exception& error) {
            channels.Log(kLogError, "The lock-out of " + name + " could not be stored: " + error.what());
            channels.WriteLocal(kLockoutNotStored);
            stored = false;
        }
        if (stored) {
            channels.Write(kLockedOutNow);
            HoldForCaller(channels);
            channels.HangUp("");
        } else {
            channels.HangUp(kLockoutFailed);
        }
        AskBoardToHangUp();
    }

    void AskBoardToHangUp() {
        if (hangUpFile.empty()) {
            channels.Log(kLogNote, "The board has no way to be asked to hang up: the caller goes back to it");
            return;
        }
        const int fd = open(hangUpFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            channels.Log(kLogError, hangUpFile + ": the board's hang-up request cannot be made");
            return;
        }
        close(fd);
        channels.Log(kLogNote, "Asked the board to hang up (" + hangUpFile + ")");
    }

    NodeChannels& channels;
    std::string hangUpFile;
};

std::string TimeText(const std::optional<std::chrono::seconds>& left) {
    return left ? FormatDuration(*left) + " left" : "no time limit";
}

}  // namespace

int Node::ServeDoor(DoorCall call) {
    inCall = true;
    const auto start = StatusClock::now();
    const std::string name = call.callerName;
    channels.AttachCaller(std::move(call.line));
    std::string terminalType;
    try {
        if (!call.charset && channels.Telnet() != nullptr) terminalType = WaitForTerminalType();
    } catch (const CarrierLost&) {
        // gone already: the run below ends at its first step
    }
    const Charset charset =
        call.charset.value_or(IsUtf8TerminalType(terminalType) ? Charset::Utf8 : Charset::Cp437);
    channels.SetCallerCharset(charset);
    channels.SetCallerAnsi(call.ansi);
    channels.SetCallerName(name);
    channels.Status().SetVisible(true);
    channels.Status().SetInfo(StatusInfo{name, CallActivity::LoggingIn, start, true});
    DoorKeys keys(channels, call.hangUpFile);
    channels.SetHostKeys(HostKeys{[&keys](uint16_t code) { return keys.Takes(code); },
                                  [&keys](uint16_t code) { keys.Act(code); }});
    std::optional<KeyClock::time_point> end;
    if (call.timeLeft) end = KeyClock::now() + *call.timeLeft;
    DoorClock clock(channels, call.watch, end);
    channels.Watch(&clock);
    const std::string address = channels.CallerAddress();
    channels.Log(kLogNote, "Door call of " + name + " (" + address + "), " + TimeText(call.timeLeft) + ", " +
                               (terminalType.empty() ? std::string() : "terminal " + terminalType + ", ") +
                               (charset == Charset::Utf8 ? "UTF-8" : "code page 437"));
    try {
        // A store that cannot be read might hold this caller: nobody is let in until it reads again.
        const std::optional<bool> lockedOut = ReadLockout(name, "");
        if (!lockedOut) {
            channels.Log(kLogError, name + " was refused: the lock-outs cannot be read");
            channels.Write(kClosed);
            HoldForCaller(channels);
            channels.HangUp("");
        } else if (*lockedOut) {
            channels.Log(kLogNote, name + " is locked out: refused");
            channels.Write(kLockedOut);
            HoldForCaller(channels);
            channels.HangUp("");
        } else {
            ResetCallRecord(services.Call(), name, call.ansi);
            RunPlugin(call.page ? "page" : "", call.page ? CallActivity::PagingTheSysop : CallActivity::Chat);
        }
    } catch (const CarrierLost&) {
        // the run is over: the line was lost, the time is up or the sysop ended it, as the log says
    }
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(StatusClock::now() - start);
    channels.Log(kLogNote, "Door call of " + name + " (" + address + ") ended after " +
                               FormatDuration(length) + ", " + std::to_string(channels.CallerKeysTaken()) +
                               " keys typed");
    channels.EndCall();
    channels.Watch(call.watch);
    channels.SetHostKeys(HostKeys{[this](uint16_t code) { return IsHostKey(code); },
                                  [this](uint16_t code) { OnHostKey(code); }});
    inCall = false;
    return 0;
}

}  // namespace frundak::console
