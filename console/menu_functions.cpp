// Stub: to be written.
#include "menu_functions.h"

#include <string>

namespace frundak::console {

int RunMenuFunction(NodeIo& io, int number, const char* data) {
    io.Log(1, "menu function " + std::to_string(number) + " (" + data + ") is not built yet");
    return 0;
}

}  // namespace frundak::console
