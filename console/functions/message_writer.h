// Menu function 27: the caller writes a message in the line editor and it goes to the message base.
#pragma once

#include <string_view>

#include "functions/node_io.h"

namespace frundak::console {

// Runs the editor for the data text ("<area> /T=<to> /S=\"<subject>\""). When the caller's line is lost
// while writing, what was written is saved marked unfinished, and CarrierLost goes on to the node.
void RunMessageWriter(NodeIo& io, std::string_view data);

}  // namespace frundak::console
