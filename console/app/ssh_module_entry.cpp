// The entry of frundak-ssh.so: its table, the real SSH transport and host keys.
#include "app/ssh_module.h"

namespace {

namespace console = frundak::console;

std::unique_ptr<console::Transport> Accept(int fd, const console::SshSettings& settings, std::string* error) {
    return console::SshTransport::Accept(fd, settings, error);
}

const console::SshModule kTable{Accept, console::PrepareHostKeys};

}  // namespace

extern "C" const void* frundak_module_ssh() { return &kTable; }
