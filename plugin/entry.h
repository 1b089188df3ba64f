// The plug-in's entry: start-up, the ANSI test, the configuration and the choice of page or chat.
#pragma once

namespace frundak {

inline constexpr char kNonAnsiRefusal[] =
    "\x0c"
    "No Way THe GRaVoK iS GoNNa CHaT WiTH a NoN-aNSi LaMeR!!!\n\t";

// Called once per run with the host's argument list; always returns 0.
int PluginEntry(int argc, char** argv);

}  // namespace frundak
