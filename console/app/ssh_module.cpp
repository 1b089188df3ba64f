/*
 * Forwards the host's SSH work to a table of functions in a module loaded at run time. Accepting,
 * login state and host keys each fetch the table through LoadSshModule first and return an empty
 * result without it.
 */
#include "app/ssh_module.h"

#include <unistd.h>

#include "process/module.h"

namespace frundak::console {

const SshModule* LoadSshModule(std::string* error) {
    std::string why;
    // The cast is unchecked: host and module must be built with the same SshModule layout.
    const auto* module = static_cast<const SshModule*>(ModuleTable(kSshModule, kSshModuleEntry, &why));
    if (module == nullptr && error != nullptr) *error = "SSH is not installed: " + why;
    return module;
}

std::unique_ptr<Transport> AcceptSsh(int fd, const SshSettings& settings, std::string* error) {
    if (const SshModule* module = LoadSshModule(error)) return module->accept(fd, settings, error);
    close(fd);
    return nullptr;
}

SshLogin SshLoginOf(const Transport& transport) {
    const SshModule* module = LoadSshModule(nullptr);
    return module != nullptr ? module->login(transport) : SshLogin{};
}

std::vector<HostKey> PrepareSshHostKeys(const std::string& dataFolder, std::vector<std::string>* notes,
                                        std::string* error) {
    const SshModule* module = LoadSshModule(error);
    return module != nullptr ? module->prepare(dataFolder, notes, error) : std::vector<HostKey>{};
}

}  // namespace frundak::console
