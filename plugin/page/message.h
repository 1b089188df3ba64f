// The message to the sysop, written in the host's message writer.
#pragma once

#include <cstdint>

namespace frundak {

// Takes double quotes out of the subject and cuts it to 64 characters (in place), clears the screen and
// starts the host's message writer (menu function 27) addressed to SysOp in the area.
void LeaveMessageToSysop(char* subject, int16_t area);

}  // namespace frundak
