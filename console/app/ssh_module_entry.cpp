// The entry of frundak-ssh.so: its table, the real SSH transport, host keys and sysop's keys.
#include "app/ssh_module.h"

namespace {

namespace console = frundak::console;
namespace auth = frundak::console::auth;

std::unique_ptr<console::Transport> Accept(int fd, const console::SshSettings& settings, std::string* error) {
    return console::SshTransport::Accept(fd, settings, error);
}

// The offered key's fingerprint, and when it is one of the sysop's, the words the log names it by.
console::SshOfferedKey Identify(const auth::SysopKeys& keys, ssh_key offered) {
    console::SshOfferedKey key{auth::KeyFingerprint(offered), {}};
    if (const auth::SysopKey* listed = auth::FindSysopKey(keys, offered)) {
        key.sysop = listed->fingerprint + " (" + auth::kSysopKeysFile + " line " +
                    std::to_string(listed->line) + (listed->comment.empty() ? "" : ", " + listed->comment) +
                    ")";
    }
    return key;
}

console::SshLogin Login(const console::Transport& transport) {
    const auto& ssh = static_cast<const console::SshTransport&>(transport);
    return {ssh.LoggedIn(), !ssh.SysopKey().empty(), ssh.LoginDeadline()};
}

const console::SshModule kTable{Accept, console::PrepareHostKeys, auth::LoadSysopKeys, Identify, Login};

}  // namespace

extern "C" const void* frundak_module_ssh() { return &kTable; }
