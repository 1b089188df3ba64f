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

void TerminalSysop::AppendPollFds(std::vector<pollfd>& fds) const {
    if (keyboardOpen) fds.push_back({console.InputFd(), POLLIN, 0});
}

void TerminalSysop::Service(std::span<const pollfd> fds, KeyClock::time_point now,
                            std::vector<DecodedKey>& keys) {
    if (fds.empty() || fds.front().revents == 0) return;
    char buffer[kReadSize];
    const ssize_t got = read(console.InputFd(), buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        keyboardOpen = false;  // no keyboard any more; the node serves its caller all the same
        return;
    }
    for (ssize_t i = 0; i < got; ++i) decoder.Feed(static_cast<uint8_t>(buffer[i]), now, keys);
}

void TerminalSysop::SettleKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) {
    decoder.Tick(now, keys);
}

}  // namespace frundak::console
