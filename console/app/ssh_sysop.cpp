#include "app/ssh_sysop.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "app/node_setup.h"
#include "app/ssh_module.h"
#include "auth/sysop_keys.h"
#include "node/ssh_console.h"

namespace frundak::console {
namespace {

constexpr char kSelf[] = "/proc/self/exe";
constexpr char kConsoleStopping[] =
    "\r\nThe board is stopping or restarting: the sysop's console has ended.\r\n";
constexpr std::size_t kKeyNotesLogged = 5;

}  // namespace

// The sysop's SSH keys, read afresh for each call, so that a key added or taken away counts from the next
// call on. A file others may write is refused, and every key is then a caller's; the log says so at every
// call, and names the lines left out, until the file is put right.
SshSysopKeys SysopKeysFor(const HostOptions& options, HostLog& log) {
    const SshModule* module = LoadSshModule(nullptr);
    if (module == nullptr) return {};  // no SSH call comes then (AcceptSsh says why)
    const std::string path = auth::SysopKeysPath(options.configFolder);
    auto keys = std::make_shared<const auth::SysopKeys>(module->loadSysopKeys(path));
    if (!keys->error.empty()) {
        log.Write(kLogError,
                  "The sysop's SSH keys are refused, every key logs in as a caller's: " + keys->error);
        return {};
    }
    for (std::size_t i = 0; i < keys->notes.size() && i < kKeyNotesLogged; ++i) {
        log.Write(kLogWarning, path + " line " + std::to_string(keys->notes[i].line) +
                                   " is left out: " + keys->notes[i].text);
    }
    if (keys->notes.size() > kKeyNotesLogged) {
        log.Write(kLogWarning, path + ": " + std::to_string(keys->notes.size() - kKeyNotesLogged) +
                                   " more lines are left out");
    }
    SshSysopKeys sysop;
    sysop.listed = !keys->keys.empty();
    sysop.identify = [keys, module](ssh_key offered) { return module->identify(*keys, offered); };
    return sysop;
}

// The sysop's console instead of a node: the board hears whose call it is, and the console (a program
// of its own) keeps nothing of the node's, not the caller's socket nor the report pipe.
int ServeSysopConsole(const HostOptions& options, HostLog& log, Transport& ssh) {
    if (options.reportFd >= 0) {
        constexpr char kLine[] = "caller the sysop's console\n";
        (void)!write(options.reportFd, kLine, sizeof kLine - 1);
        fcntl(options.reportFd, F_SETFD, FD_CLOEXEC);
    }
    fcntl(options.socketFd, F_SETFD, FD_CLOEXEC);
    SshConsoleSettings settings;
    settings.program = kSelf;
    settings.argv = {kProgram, "sysop", "--run", options.runFolder, "--data", options.dataFolder};
    settings.stopping = kConsoleStopping;
    settings.log = [&log](int level, std::string_view text) { log.Write(level, text); };
    return RunSshConsole(ssh, settings);
}

}  // namespace frundak::console
