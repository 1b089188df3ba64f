// The host keys' files, without libssh: the man page names them in a host that has not loaded the SSH
// module.
#include "transport/ssh_host_keys.h"

namespace frundak::console {

std::vector<HostKey> HostKeyFiles(const std::string& dataFolder) {
    return {{"ED25519", dataFolder + "/ssh_host_ed25519_key", {}},
            {"RSA", dataFolder + "/ssh_host_rsa_key", {}}};
}

}  // namespace frundak::console
