#include "node/terminal_sysop.h"

#include <unistd.h>

#include <cerrno>

namespace frundak::console {
namespace {

constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kOutputHeld = 64 * 1024;  // written early past this, so a paste cannot pile up
constexpr char kBell[] = "\a";

}  // namespace

void TerminalSysop::Show(std::string_view bytes) {
    codec.Encode(bytes, out);
    if (out.size() > kOutputHeld) Flush();
}

void TerminalSysop::Flush() {
    out += status.Refresh(StatusClock::now(), codec.TakeCleared());
    if (out.empty()) return;
    console.Write(out);
    out.clear();
}

void TerminalSysop::Bell() {
    Flush();
    console.Write(kBell);
}

// The keyboard while it is there; the screen while output waits for it; a lone ESC's time.
void TerminalSysop::Want(io::Wants& wants) {
    wants.Watch(keyboardOpen ? console.InputFd() : -1, POLLIN);
    wants.Watch(console.Queued().Empty() ? -1 : console.OutputFd(), POLLOUT);
    wants.Due(decoder.Deadline());
}

void TerminalSysop::Ready(std::span<const pollfd> got, io::Clock::time_point now) {
    if (got[1].revents != 0) console.SendQueued();
    if (got[0].revents == 0) return;
    char buffer[kReadSize];
    const ssize_t count = read(console.InputFd(), buffer, sizeof buffer);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        keyboardOpen = false;  // no keyboard any more; the node serves its caller all the same
        return;
    }
    for (ssize_t i = 0; i < count; ++i) decoder.Feed(static_cast<uint8_t>(buffer[i]), now, typed);
}

void TerminalSysop::TakeKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) {
    decoder.Tick(now, typed);
    keys.insert(keys.end(), typed.begin(), typed.end());
    typed.clear();
}

}  // namespace frundak::console
