// Menu function 32: the sysop names a file on the local screen and it goes to the caller by ZMODEM.
// The transfer is lrzsz's `sz`, run as a child process whose input and output are relayed over the
// caller's raw telnet line; the node escapes IAC. Progress shows on the local screen only, and ESC on
// the local keyboard cancels the transfer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "functions/node_io.h"

namespace frundak::console {

struct FileSendOptions {
    std::string program = "sz";
    std::string searchPath;  // folders as in PATH; DefaultFileSendOptions takes the environment's
    std::chrono::milliseconds callerSilenceLimit{90000};  // the transfer stops after this long without a byte
};

FileSendOptions DefaultFileSendOptions();

// The program's full path: a name with a slash as it stands, else the first executable in the folders.
std::optional<std::string> FindProgram(std::string_view program, std::string_view searchPath);

// Reads the progress lines that `sz -vv` writes ("Bytes Sent:   1024/ 300000   BPS:..."), split by
// carriage returns, from its error output.
struct SzProgress {
    std::string pending;  // a line not ended yet
    long long sent = -1;  // the latest figures, -1 before the first
    long long total = -1;
    std::string lastNote;  // the latest line that was no progress figure
};

// Returns true when a new progress figure came in.
bool FeedSzProgress(SzProgress& progress, std::string_view bytes);

// The data text "/a" (or an empty one) asks the sysop for the file; any other text names it.
void RunFileSend(NodeIo& io, std::string_view data,
                 const FileSendOptions& options = DefaultFileSendOptions());

}  // namespace frundak::console
