// The ways frundak-host runs, one function each; main picks one by the command line. Each returns the
// process's exit code and says what went wrong on standard error.
#pragma once

#include <string>

#include "app/options.h"

namespace frundak::console {

int RunBoardCommand(HostOptions options);  // the default: the board, and on a terminal its console
int RunNodeCommand(HostOptions options);   // `node --node K --socket FD`: one call, the sysop on the link
int RunLocalCommand(HostOptions options);  // `--local [page]`: the plug-in once, the sysop alone
int RunSysopCommand(HostOptions options);  // `sysop`: the console from any terminal
int RunDoorCommand(HostOptions options);   // `door ...`: a node started by another BBS
int RunSysopPasswdCommand(const HostOptions& options);  // `sysop-passwd NAME`: the web page's sysops
int RunPushCommand(HostOptions options);  // `push --node K ...`: a page's push, started by the node

// "frundak-host: message" on standard error; returns 1.
int Fail(const std::string& message);

}  // namespace frundak::console
