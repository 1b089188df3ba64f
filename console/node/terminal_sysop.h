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

    void AppendPollFds(std::vector<pollfd>& fds) const override;
    void Service(std::span<const pollfd> fds, KeyClock::time_point now,
                 std::vector<DecodedKey>& keys) override;
    void SettleKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) override;
    std::optional<KeyClock::time_point> KeyDeadline() const override { return decoder.Deadline(); }

private:
    LocalConsole& console;
    DosScreenCodec codec{Charset::Utf8, true};
    KeyDecoder decoder{kLocalEscTimeout, true};
    StatusLine status;
    std::string out;
    bool keyboardOpen = true;
};

}  // namespace frundak::console
