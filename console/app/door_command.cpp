// Door mode, for now only its command line: the door is wired in with the node it runs.
#include <iostream>

#include "app/commands.h"
#include "door/door_arguments.h"

namespace frundak::console {

int RunDoorCommand(HostOptions options) {
    const ParsedDoorArguments parsed = ParseDoorArguments(options.commandArgs);
    if (!parsed.error.empty()) return Fail("door: " + parsed.error);
    return Fail("door: not built yet");
}

}  // namespace frundak::console
