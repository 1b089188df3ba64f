#include "app/ssh_module.h"

#include <unistd.h>

#include "process/module.h"

namespace frundak::console {
namespace {

const SshModule* Module(std::string* error) {
    std::string why;
    const auto* module = static_cast<const SshModule*>(ModuleTable(kSshModule, kSshModuleEntry, &why));
    if (module == nullptr) *error = "SSH is not installed: " + why;
    return module;
}

}  // namespace

std::unique_ptr<Transport> AcceptSsh(int fd, const SshSettings& settings, std::string* error) {
    const SshModule* module = Module(error);
    if (module != nullptr) return module->accept(fd, settings, error);
    close(fd);
    return nullptr;
}

std::vector<HostKey> PrepareSshHostKeys(const std::string& dataFolder, std::vector<std::string>* notes,
                                        std::string* error) {
    const SshModule* module = Module(error);
    return module != nullptr ? module->prepare(dataFolder, notes, error) : std::vector<HostKey>{};
}

}  // namespace frundak::console
