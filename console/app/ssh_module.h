// The SSH module, frundak-ssh.so: libssh's server in the node (node/ssh_transport.h) and the board's
// host keys (node/ssh_host_keys.h), with libssh and what it links (libcrypto's relocated pages, the
// Kerberos libraries). An SSH node loads it for its call and the board for the child that reads the
// keys at its start; a telnet or web node and the board itself never map libssh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "node/ssh_host_keys.h"
#include "node/ssh_transport.h"

namespace frundak::console {

struct SshModule {
    std::unique_ptr<Transport> (*accept)(int fd, const SshSettings& settings, std::string* error);
    std::vector<HostKey> (*prepare)(const std::string& dataFolder, std::vector<std::string>* notes,
                                    std::string* error);
};

inline constexpr char kSshModule[] = "ssh";
inline constexpr char kSshModuleEntry[] = "frundak_module_ssh";

// SshTransport::Accept through the module; null with *error saying so when it is not installed (the
// socket is closed then too).
std::unique_ptr<Transport> AcceptSsh(int fd, const SshSettings& settings, std::string* error);

// PrepareHostKeys through the module; empty with *error saying so when it is not installed.
std::vector<HostKey> PrepareSshHostKeys(const std::string& dataFolder, std::vector<std::string>* notes,
                                        std::string* error);

}  // namespace frundak::console
