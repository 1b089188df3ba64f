// What the board's environment says to a door: the BBSDEV.DRP path, and Synchronet's folders (its
// node folder and its ctrl folder), which also tell that the board is Synchronet.
#pragma once

#include <string>

namespace frundak::console {

struct DoorEnvironment {
    std::string bbsdevDrp;  // BBSDEV_DRP
    std::string sbbsNode;   // SBBSNODE
    std::string sbbsCtrl;   // SBBSCTRL

    bool UnderSynchronet() const { return !sbbsNode.empty() || !sbbsCtrl.empty(); }
};

DoorEnvironment ReadDoorEnvironment();

}  // namespace frundak::console
