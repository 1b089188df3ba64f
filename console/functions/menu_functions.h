// The host's menu functions that the plug-in starts with HostMenuFunction: 27 the message writer,
// 32 sending a file, 39 showing a file. (Function 20, the status line, is the local console's.)
#pragma once

#include "functions/node_io.h"

namespace frundak::console {

// Runs function `number` with its data text; returns 0 (the plug-in does not look at the result).
int RunMenuFunction(NodeIo& io, int number, const char* data);

}  // namespace frundak::console
