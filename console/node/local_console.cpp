#include "node/local_console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace frundak::console {
namespace {

// The alternate screen, the scrolling region of rows 1..24, light grey on black, a cleared screen.
constexpr char kTakeScreen[] = "\x1b[?1049h\x1b[1;24r\x1b[0;37;40m\x1b[2J\x1b[H";
// The whole screen scrolls again, the attributes and the cursor are back, the sysop's own screen too.
constexpr char kGiveScreen[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::size_t kMostQueued = 1024 * 1024;

}  // namespace

// The node writes to the terminal without waiting, on a descriptor of its own (the terminal's stays as
// the shell left it); where none can be opened, on the terminal's.
LocalConsole::LocalConsole(int input, int output)
    : inputFd(input), outputFd(output), terminal(input, output, TerminalScreen{kTakeScreen, kGiveScreen}) {
    ownWrites = OpenForWritesWithoutWaiting(output);
    if (ownWrites >= 0) outputFd = ownWrites;
}

LocalConsole::~LocalConsole() {
    Restore();
    if (ownWrites >= 0) close(ownWrites);
}

int LocalConsole::Rows() const {
    struct winsize size {};
    return ioctl(outputFd, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

void LocalConsole::Restore() {
    if (!queued.Empty() && !gone) WriteAll(outputFd, queued.Pending());
    queued.Clear();
    terminal.Restore();
}

// A terminal that is gone takes nothing more; the node goes on for its caller.
void LocalConsole::Write(std::string_view bytes) {
    if (gone) return;
    queued.Append(bytes);
    SendQueued();
    if (!gone && queued.Size() > kMostQueued) {
        gone = !WriteAll(outputFd, queued.Pending());
        queued.Clear();
    }
}

void LocalConsole::SendQueued() {
    if (gone || queued.Send(outputFd)) return;
    gone = true;
    queued.Clear();
}

}  // namespace frundak::console
