// The sysop's side of a call, as the node sees it: a screen that takes the plug-in's output as it was
// printed (code page 437 text with DOS-ANSI sequences and the host's control bytes), a keyboard that
// gives PC keys, a bell, and the status line. Today it is the terminal the node runs in; a console that
// reaches the node over a link offers the same.
//
// Showing never waits for the caller: the node's poll loop reads the keys and writes the screen on its
// own, whatever the caller's line does.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "codec/key_decoder.h"
#include "node/status_line.h"

namespace frundak::console {

class SysopSide {
public:
    virtual ~SysopSide() = default;

    virtual void Show(std::string_view bytes) = 0;  // held until the next Flush, or flushed when it piles up
    virtual void Flush() = 0;
    virtual void Bell() = 0;
    virtual StatusLine& Status() = 0;

    // The descriptor the keys arrive on, for the poll loop; -1 once no more can come.
    virtual int KeyFd() const = 0;
    // Reads what arrived on KeyFd; the keys complete at `now` are appended.
    virtual void ReadKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) = 0;
    // Settles a key left incomplete (a lone ESC) whose time has run out.
    virtual void SettleKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) = 0;
    virtual std::optional<KeyClock::time_point> KeyDeadline() const = 0;
};

}  // namespace frundak::console
