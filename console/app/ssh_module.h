// The SSH module, frundak-ssh.so: libssh's server in the node (transport/ssh_transport.h), the board's
// host keys (transport/ssh_host_keys.h) and the sysop's keys parsed (auth/sysop_keys.h), with libssh and
// what it links (libcrypto's relocated pages, the Kerberos libraries). An SSH node loads it for its call
// and the board for the child that reads the keys at its start; a telnet or web node and the board
// itself never map libssh. What runs around the transport (the wait for the sysop's login, the console)
// stays in the host and reaches the transport through its seam.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "auth/sysop_keys.h"
#include "transport/ssh_host_keys.h"
#include "transport/ssh_transport.h"

namespace frundak::console {

struct SshModule {
    std::unique_ptr<Transport> (*accept)(int fd, const SshSettings& settings, std::string* error);
    std::vector<HostKey> (*prepare)(const std::string& dataFolder, std::vector<std::string>* notes,
                                    std::string* error);
    auth::SysopKeys (*loadSysopKeys)(const std::string& path);
    SshOfferedKey (*identify)(const auth::SysopKeys& keys, ssh_key offered);
    SshLogin (*login)(const Transport& transport);  // an SshTransport that accept made
};

inline constexpr char kSshModule[] = "ssh";
inline constexpr char kSshModuleEntry[] = "frundak_module_ssh";

// The module's table, loaded at the first call; null with *error saying that SSH is not installed and why.
const SshModule* LoadSshModule(std::string* error);

// SshTransport::Accept through the module; null with *error saying so when it is not installed (the
// socket is closed then too).
std::unique_ptr<Transport> AcceptSsh(int fd, const SshSettings& settings, std::string* error);

// The login's state of a transport AcceptSsh made (the module is loaded then).
SshLogin SshLoginOf(const Transport& transport);

// PrepareHostKeys through the module; empty with *error saying so when it is not installed.
std::vector<HostKey> PrepareSshHostKeys(const std::string& dataFolder, std::vector<std::string>* notes,
                                        std::string* error);

}  // namespace frundak::console
