// The sysop's side on the node's own terminal: output through the DOS screen codec for a UTF-8
// terminal, keys through the key decoder, the status line on row 25.
#pragma once

#include <string>

#include "codec/dos_screen.h"
#include "node/local_console.h"
#include "node/sysop_side.h"

namespace frundak::console {

class TerminalSysop : public SysopSide {
public:
    explicit TerminalSysop(LocalConsole& consoleRef) : console(consoleRef) {}

    void Show(std::string_view bytes) override;
    void Flush() override;
    void Bell() override;
    StatusLine& Status() override { return status; }

    void Want(io::Wants& wants) override;
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override;
    void TakeKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) override;

private:
    LocalConsole& console;
    DosScreenCodec codec{Charset::Utf8, true};
    KeyDecoder decoder{kLocalEscTimeout, true};
    StatusLine status;
    std::string out;
    std::vector<DecodedKey> typed;  // decoded, not taken yet
    bool keyboardOpen = true;
};

}  // namespace frundak::console
