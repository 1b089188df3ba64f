// frundak-host: the board, its nodes, the sysop console, the door, and the sysop's commands `messages`,
// `unlock`, `chats`, `pages` and `init`.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/admin_commands.h"
#include "app/commands.h"
#include "app/data_folder.h"
#include "app/init_command.h"
#include "app/man_page.h"
#include "app/node_setup.h"
#include "app/options.h"
#include "app/paths.h"

namespace frundak::console {

int Fail(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

}  // namespace frundak::console

int main(int argc, char** argv) {
    using namespace frundak::console;
    // A large block (a shipped file being sent, a screen's backlog) is mapped on its own and given back
    // when freed, never left at the top of the heap: glibc would otherwise raise this bound after the
    // first such block is freed, and the next ones stay in the heap for the life of the process.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // One arena for every thread (the board's login pool would otherwise take one each, 132 kB and up,
    // for a few small blocks a check), and the heap grown by what is asked and a little, not 128 kB more.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 16 * 1024);
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParsedOptions parsed = ParseOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << kProgram << ": " << parsed.error << "\nTry '" << kProgram << " --help'.\n";
        return 2;
    }
    HostOptions& options = parsed.options;
    if (options.command == "sysop") return RunSysopCommand(options);
    if (options.command == "door") return RunDoorCommand(options);
    if (options.help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.man != 0) {
        std::cout << (options.man == 1 ? HostManPage() : ConfigManPage());
        return 0;
    }
    if (options.version) {
        std::cout << VersionText() << "\n";
        return 0;
    }
    if (options.command == "init") {
        return RunInitCommand(FindSampleFolder(ProcessLookupContext()), options.commandArgs, std::cout,
                              std::cerr);
    }
    if (options.command == "node") return RunNodeCommand(options);
    if (options.command == "push") return RunPushCommand(options);
    const bool dataNamed = !options.dataFolder.empty();
    if (!options.command.empty()) {
        if (std::string error = SettleDataFolder(options); !error.empty()) return Fail(error);
        // A sysop in the service's group, whose own data folder holds no board, reads the service's.
        const SysopFolders folders = ChooseSysopFolders(options.dataFolder, options.runFolder, dataNamed);
        if (folders.service)
            std::cerr << kProgram << ": reading the service's data folder " << folders.data << "\n";
        options.dataFolder = folders.data;
        options.runFolder = folders.run;
    }
    if (options.command == "messages") {
        return RunMessagesCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    if (options.command == "unlock") {
        return RunUnlockCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    if (options.command == "sysop-passwd") return RunSysopPasswdCommand(options);
    if (options.command == "chats") {
        return RunChatsCommand(options.dataFolder, options.commandArgs, std::cout, std::cerr);
    }
    if (options.command == "pages") {
        return RunPagesCommand(options.dataFolder, options.runFolder, options.commandArgs, std::cout,
                               std::cerr);
    }
    if (options.local) return RunLocalCommand(options);
    return RunBoardCommand(options);
}
