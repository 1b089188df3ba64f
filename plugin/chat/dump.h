// The screen dump: both panes appended to "frundak.dmp" as one block.
#pragma once

#include "chat/session.h"

namespace frundak {

inline constexpr char kDumpFileName[] = "frundak.dmp";

void WriteScreenDump(const ChatSession& session);

}  // namespace frundak
