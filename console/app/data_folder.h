// Who may read the data folder: the callers' messages, the lock-outs and the host log are the sysop's
// alone. The folder is 0700 and its files 0600, or under the service (systemd's StateDirectory=) 0750
// and 0640, so that a sysop in the board's group may read them; whatever the umask the host was
// started with.
#pragma once

#include <sys/types.h>

#include <string>

namespace frundak::console {

struct DataModes {
    mode_t folder;  // the data folder's mode
    mode_t mask;    // the process's umask: what no file made from now on may grant
};

DataModes DataModesFor(bool service);

// Sets the umask, narrows the folder's mode and that of the files kept in it that exist already (made
// wider by an older host, or by hand) to the modes; a file that is not there is left alone. Returns
// an empty text, or what could not be changed.
std::string SecureDataFolder(const std::string& folder, bool service);

}  // namespace frundak::console
