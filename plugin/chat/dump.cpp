// The screen dump: each dump appends one block of 22 lines and an empty line to "frundak.dmp", the
// panes' lines as typed (never styled), between fixed frame lines in code page 437.
#include "chat/dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace frundak {
namespace {

// "┌", 35 "─", "[GRaVoK]", 33 "─", "┐"
constexpr char kSysopHeader[] =
    "\xda"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "[GRaVoK]"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xbf\n";
// "└", 76 "─", "┘"
constexpr char kSysopFooter[] =
    "\xc0"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xd9\n";
// "┌", 36 "─", "[uSeR]", 34 "─", "┐"
constexpr char kCallerHeader[] =
    "\xda"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "[uSeR]"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xbf\n";
// as the sysop's, with the empty line that ends the block
constexpr char kCallerFooter[] =
    "\xc0"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xd9\n\n";

constexpr int kLogLevel = 0;
constexpr char kOpenFailure[] = "FRuNDaK : ERROR ; cannot open %s: %s";

void WritePaneLines(std::FILE* file, const ChatWindow& pane) {
    for (const char* line : pane.lines) std::fprintf(file, "%s\n", line);
}

}  // namespace

// Opened and closed for every dump, so each block is whole on disk while the chat goes on. Binary
// mode: the line ends are single line feeds on every platform.
void WriteScreenDump(const ChatSession& session) {
    std::FILE* file = std::fopen(kDumpFileName, "ab");
    if (file == nullptr) {
        // Nothing shows on either screen, but the sysop can learn from the log why a dump is missing.
        char text[160];
        std::snprintf(text, sizeof text, kOpenFailure, kDumpFileName, std::strerror(errno));
        HostLog(kLogLevel, text);
        return;
    }
    std::fputs(kSysopHeader, file);
    WritePaneLines(file, session.sysopPane);
    std::fputs(kSysopFooter, file);
    std::fputs(kCallerHeader, file);
    WritePaneLines(file, session.callerPane);
    std::fputs(kCallerFooter, file);
    std::fclose(file);
}

}  // namespace frundak
