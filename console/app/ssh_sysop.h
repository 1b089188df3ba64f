// The sysop's console over SSH as a node puts it together: the sysop's keys (auth/sysop_keys.h) as the
// SSH transport asks about them, and the console served in place of a caller's node
// (node/ssh_console.h).
#pragma once

#include "app/options.h"
#include "node/host_log.h"
#include "transport/ssh_transport.h"

namespace frundak::console {

// The sysop's keys for one SSH call, read from the configuration folder; the log told of a file refused
// and of the lines left out.
SshSysopKeys SysopKeysFor(const HostOptions& options, HostLog& log);

// The console for a call a sysop's key let in, until it ends; the node's exit code.
int ServeSysopConsole(const HostOptions& options, HostLog& log, Transport& ssh);

}  // namespace frundak::console
