// The door's flow: the board has already asked who the caller is and knows their terminal, so the door
// takes the drop file's word for both, refuses a locked-out name, and runs the plug-in once. The board
// keeps the caller: a lost line, the end of the caller's time and the sysop's hang-up all end the run
// the same way, and the door leaves the connection as it found it.
#include "node/node.h"

namespace frundak::console {
namespace {

// How often a board without a pidfd is looked for.
constexpr std::chrono::seconds kBoardCheck{1};

// The charset probe: from the row's start, one character written in UTF-8 as two bytes (é), then a
// cursor-position request. A UTF-8 terminal shows one character and answers column 2; a code page 437
// terminal shows the two bytes as two glyphs and answers column 3. The row is blanked again after.
constexpr char kCharsetProbe[] = "\r\xc3\xa9\x1b[6n\r  \r";
// As long as the board's own ANSI probe waits: a terminal answers within one round trip, well inside a
// second even over a slow SSH link, and one that never answers costs the caller this second once.
constexpr std::chrono::milliseconds kCharsetProbeWait{1000};

// Tells the node's loop when the caller's time is short and when it is up, and ends the call when the
// board that started the door has ended: a source of the loop (the board's pidfd, or a look now and
// then where there is none; the clock's next moment).
class DoorClock : public io::Source {
public:
    DoorClock(NodeChannels& channelsRef, std::optional<KeyClock::time_point> endAt,
              const BoardProcess* boardProcess)
        : channels(channelsRef),
          end(endAt),
          board(boardProcess != nullptr && boardProcess->Held() ? boardProcess : nullptr) {}

    void Want(io::Wants& wants) override {
        wants.Watch(WatchesBoardFd() ? board->Fd() : -1, POLLIN);
        if (end && !warned) {
            wants.Due(*end - kDoorTimeWarning);
        } else if (end && !over) {
            wants.Due(*end);
        }
        if (board != nullptr && !WatchesBoardFd() && !boardEnded) wants.Due(nextBoardCheck);
    }

    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override {
        if (WatchesBoardFd()) {
            if ((got[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) BoardEnded();
        } else if (board != nullptr && !boardEnded && now >= nextBoardCheck) {
            nextBoardCheck = now + kBoardCheck;
            if (board->Gone()) BoardEnded();
        }
        if (!end) return;
        if (!warned && now >= *end - kDoorTimeWarning) {
            warned = true;
            channels.Post(ClockEvent::TimeShort);
        }
        if (!over && now >= *end) {
            over = true;
            channels.Post(ClockEvent::TimeUp);
        }
    }

private:
    bool WatchesBoardFd() const { return board != nullptr && board->Fd() >= 0 && !boardEnded; }

    // The caller is the board's, and the board is gone: nothing is left to give the line back to.
    void BoardEnded() {
        boardEnded = true;
        channels.Log(kLogNote, "The board that started the door (process " + std::to_string(board->Pid()) +
                                   (board->Name().empty() ? std::string() : ", " + board->Name()) +
                                   ") ended: the call ends with it");
        channels.DropLine();
    }

    NodeChannels& channels;
    std::optional<KeyClock::time_point> end;
    const BoardProcess* board;
    bool boardEnded = false;
    KeyClock::time_point nextBoardCheck = KeyClock::now() + kBoardCheck;
    bool warned = false;
    bool over = false;
};

// The terminal's charset by the probe, and how it came (for the log); no charset when the terminal did
// not answer in time, or answered a column the probe does not expect.
struct ProbedCharset {
    std::optional<Charset> charset;
    std::string how;
};

ProbedCharset AskTerminalCharset(NodeChannels& channels) {
    channels.SendCallerSequence(kCharsetProbe);
    channels.PumpUntil(KeyClock::now() + kCharsetProbeWait,
                       [&channels] { return channels.CallerCursorReport().has_value(); });
    const std::optional<CursorPosition> report = channels.CallerCursorReport();
    if (!report) return {std::nullopt, " (the terminal did not answer the charset probe)"};
    if (report->column == 2) return {Charset::Utf8, " (the terminal's answer)"};
    if (report->column == 3) return {Charset::Cp437, " (the terminal's answer)"};
    return {std::nullopt, " (the terminal's answer to the charset probe, column " +
                              std::to_string(report->column) + ", tells neither)"};
}

std::string TimeText(const std::optional<std::chrono::seconds>& left) {
    return left ? FormatDuration(*left) + " left" : "no time limit";
}

}  // namespace

// The run ends the same way whether the line was lost, the time is up or the sysop ended it, as the log
// says; the door's exit code is 0 all the same.
int Node::ServeDoor(DoorCall call) {
    const std::string name = call.callerName;
    std::optional<DoorClock> clock;
    const auto opening = [&] {
        // Where neither the door's options nor the board tell the charset: a telnet caller's terminal
        // type decides, as on the board's own port; any other terminal is asked, and one that does not
        // answer gets code page 437, as BBS terminals expect.
        std::string terminalType;
        std::optional<Charset> asked;
        std::string charsetSource;
        try {
            if (!call.charset && channels.Telnet() != nullptr) {
                terminalType = WaitForTerminalType();
            } else if (!call.charset && call.ansi) {
                ProbedCharset probed = AskTerminalCharset(channels);
                asked = probed.charset;
                charsetSource = std::move(probed.how);
            }
        } catch (const CarrierLost&) {
            // gone already: the run ends at its first step
        }
        const Charset charset = CharsetOfTerminal(call.charset ? call.charset : asked, terminalType);
        channels.SetCallerCharset(charset);
        channels.SetCallerAnsi(call.ansi);
        channels.SetCallerName(name);
        std::optional<KeyClock::time_point> end;
        if (call.timeLeft) end = KeyClock::now() + *call.timeLeft;
        channels.AddSource(clock.emplace(channels, end, call.board));
        if (call.watch != nullptr) channels.AddSource(*call.watch);
        return name + " (" + channels.CallerAddress() + "), " + TimeText(call.timeLeft) + ", " +
               (terminalType.empty() ? std::string() : "terminal " + terminalType + ", ") +
               std::string(CharsetName(charset)) + charsetSource;
    };
    ServeOn(DoorCallPolicy(call.hangUpFile), std::move(call.line), name, opening, [&] {
        if (RefuseLockedOut(name)) return;
        ResetCallRecord(services.Call(), name, call.ansi);
        RunPlugin(call.page ? "page" : "",
                  call.page ? link::NodeState::PagingTheSysop : link::NodeState::Chat);
    });
    if (clock) channels.RemoveSource(*clock);
    return 0;
}

}  // namespace frundak::console
