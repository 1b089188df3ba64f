// The sysop's side of a call, as the node sees it: a screen that takes the plug-in's output as it was
// printed (code page 437 text with DOS-ANSI sequences and the host's control bytes), a keyboard that
// gives PC keys, a bell, and the status line. Today it is the terminal the node runs in; a console that
// reaches the node over a link offers the same.
//
// The side is a source of the node's loop (its descriptors, the deadline of a key left incomplete):
// showing never waits for the caller, the loop reads the keys and writes the screen on its own,
// whatever the caller's line does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "codec/key_decoder.h"
#include "io/loop.h"
#include "node/status_line.h"

namespace frundak::console {

class SysopSide : public io::Source {
public:
    virtual void Show(std::string_view bytes) = 0;  // held until the next Flush, or flushed when it piles up
    virtual void Flush() = 0;
    virtual void Bell() = 0;
    // A note of the page tune; a side without a speaker rings its bell for a sounding note.
    virtual void Tone(uint16_t hz, uint16_t ms) {
        (void)ms;
        if (hz > 0) Bell();
    }
    // The caller pages with this reason (code page 437), until the page is answered or over.
    virtual void PageStarted(std::string_view reason) { (void)reason; }
    virtual void PageEnded() {}
    // A line for the sysop's bottom row for a moment (code page 437), over the node's own screen; a
    // side that has no row of its own for it lets it go.
    virtual void Notice(std::string_view text) { (void)text; }
    // Who is on the line: the caller's address and what their terminal gets (empty: nobody).
    virtual void SetCaller(std::string_view address, Charset charset) {
        (void)address;
        (void)charset;
    }
    virtual StatusLine& Status() = 0;

    // The keys typed since the last call, complete at `now` (a lone ESC whose time has run out is
    // settled), appended in the order they came.
    virtual void TakeKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) = 0;
};

}  // namespace frundak::console
