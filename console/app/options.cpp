#include "app/options.h"

#include "app/option_table.h"
#include "codec/command_line.h"

namespace frundak::console {

namespace {

constexpr char kUsageHead[] =
    "Usage: frundak-host [OPTION]...            run the board: a node process per caller\n"
    "       frundak-host sysop [--node N]       the sysop console: the node list, attach to a node\n"
    "       frundak-host door [DROPFILE] [page] run as a door of another BBS\n"
    "       frundak-host node --node K --socket FD   serve one call (the board starts these)\n"
    "       frundak-host push --node K ...      a page's push to the sysop's browsers (nodes start these)\n"
    "       frundak-host messages [ID]          list the messages to the sysop, or show one\n"
    "       frundak-host unlock NAME            lift a caller's lock-out\n"
    "       frundak-host chats [FILE]           list the chat transcripts, or show one\n"
    "       frundak-host sysop-passwd NAME      add a sysop of the web page, or a new password\n"
    "       frundak-host pages [COUNT]          list the callers' pages and how each ended\n"
    "       frundak-host init DIR               write a configuration folder to edit\n"
    "\n"
    "A small multi-node BBS: callers on telnet, SSH (--ssh) or the board's web page (--web), each served\n"
    "by a node process of its own, and the Frundak plug-in to page and chat. On a terminal the board is a\n"
    "sysop console too. Connect with ";
constexpr char kUsageAfterConnect[] =
    ".\n"
    "Each command takes --help. The board also reads board.ini in the configuration folder; an option\n"
    "given here wins over it.\n"
    "\n"
    "Options:\n";

constexpr char kUsageTail[] =
    "\n"
    "Keys of the sysop, attached to a node: Alt-C chat with the caller at the menu, Alt-H hang up, Alt-L\n"
    "lock the caller out, Ctrl-] back to the node list. At the list: a node's number attaches, H turns\n"
    "the chat hours over for this session (available now, away, by the hours), Q quits (the board's own\n"
    "console ends the board).\n";

}  // namespace

std::string UsageText() {
    const std::string address = kDefaultListenAddress;
    std::string text = kUsageHead +
                       ("`telnet " + address + " " + std::to_string(kDefaultListenPort) + "` (or `ssh -p " +
                        std::to_string(kDefaultSshPort) + " " + address + "` with --ssh)") +
                       kUsageAfterConnect;
    for (const OptionInfo& option : BoardOptions()) text += HelpEntry(option);
    return text + kUsageTail;
}

const char kSysopUsage[] =
    "Usage: frundak-host sysop [--node N] [--no-follow] [--data DIR] [--run DIR]\n"
    "The sysop console, from any terminal of the board's user, root or a member of its group: the node\n"
    "list, with a bell and the reason when a caller pages; a node's number attaches, so this keyboard is\n"
    "the node's, and Ctrl-] goes back to the list. --node N attaches at once; --no-follow keeps the\n"
    "console at the list when a node pages. The nodes' sockets are in the run folder: with --data DIR (the\n"
    "board's or the door's --data), DIR/run; else as frundak-host --help says; when no folder is given and "
    "no board runs in the one looked up, the service's /run/frundak\n"
    "is watched. H at the list turns the chat hours over for this session; the list's title says whether\n"
    "now is within the board's chat hours, and the board's last pages stand under its nodes. The terminal\n"
    "needs 80 x 25. The same console answers on the board's SSH port for a key listed in the\n"
    "configuration folder's sysop_keys (authorized_keys form).\n";

const char kInitUsage[] =
    "Usage: frundak-host init DIR\n"
    "Writes the sample configuration (frundak.ini, frundak.tune, text/) into DIR to edit; DIR is made\n"
    "when it is missing. Files that exist already are never overwritten: nothing is written then.\n"
    "Use it with --config DIR, or write it to ~/.config/frundak or /etc/frundak, where the host looks.\n";

std::string VersionText() { return std::string("frundak-host ") + FRUNDAK_VERSION; }

namespace {

// After a command only the folder options are the host's; anything else (--list, --help) is the command's.
bool IsFolderOption(const std::string& arg) {
    const std::string name = arg.substr(0, arg.find('='));
    return name == "--data" || name == "--config" || name == "--run";
}

bool IsCommand(const std::string& word) {
    return word == "messages" || word == "unlock" || word == "chats" || word == "pages" || word == "init" ||
           word == "node" || word == "sysop" || word == "door" || word == "sysop-passwd" || word == "push";
}

// The node and the sysop console take the host's own options after their name; a door takes its own.
bool TakesHostOptions(const std::string& command) { return command == "node" || command == "sysop"; }

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    HostOptions& options = parsed.options;
    options.arguments = args;
    const std::vector<OptionRule> rules = HostOptionRules(options);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hostOption =
            IsOptionWord(arg) && (options.command.empty() || TakesHostOptions(options.command));
        // The folders may follow any command but the door, which reads its own.
        if (options.command != "door" && (hostOption || IsFolderOption(arg))) {
            parsed.error = ReadOption(args, i, rules);
        } else if (options.command.empty()) {
            if (!IsCommand(arg))
                parsed.error = "unknown command \"" + arg +
                               "\" (the commands are sysop, door, node, messages, unlock, chats, pages, "
                               "sysop-passwd and init)";
            options.command = arg;
        } else {
            options.commandArgs.push_back(arg);
        }
        if (!parsed.error.empty()) return parsed;
    }
    if (options.local && !options.command.empty())
        parsed.error = "--local runs the node; it takes no command";
    if (options.command == "node" && parsed.error.empty() && (options.node == 0 || options.socketFd < 0))
        parsed.error = "node: expected --node K and --socket FD (the board starts nodes so)";
    return parsed;
}

}  // namespace frundak::console
