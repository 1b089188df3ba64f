// Everything the door knows before it runs the plug-in, put together from the command line, the
// environment and the drop file: who the caller is, which node this is, how long the caller may stay,
// where the caller is and how to speak to them. Any gap the door must not guess (no drop file, no
// node number, a descriptor that is no socket) is an error for the sysop, printed before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/caller_connection.h"
#include "door/door_arguments.h"
#include "door/door_environment.h"
#include "door/drop_file.h"

namespace frundak::console {

struct DoorPlan {
    DropFile drop;
    std::string dropPath;
    int node = 0;
    CallerConnection connection;
    bool telnet = false;
    bool blankIac = false;  // the text leaves 0xFF out: the board passes it on unescaped (PassedOnUnescaped)
    std::optional<Charset> charset;  // empty: the caller's terminal type decides, as on the board's port
};

struct PlannedDoor {
    std::optional<DoorPlan> plan;
    std::string error;
};

// now: seconds since 1970.
PlannedDoor PlanDoor(const DoorArguments& arguments, const DoorEnvironment& environment,
                     const DescriptorProbe& probe, int64_t now);

// --charset, else what BBSDEV.DRP names; else nothing yet: the door asks a telnet caller's terminal type
// and sends code page 437 to any other, as BBS terminals expect.
std::optional<Charset> ChooseCharset(const std::optional<Charset>& option, const DropFile& drop);

}  // namespace frundak::console
