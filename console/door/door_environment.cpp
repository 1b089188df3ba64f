#include "door/door_environment.h"

#include <cstdlib>

namespace frundak::console {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

DoorEnvironment ReadDoorEnvironment() {
    return {Variable("BBSDEV_DRP"), Variable("SBBSNODE"), Variable("SBBSCTRL")};
}

}  // namespace frundak::console
