#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "board/node_table.h"
#include "codec/text.h"

namespace frundak::console {

const char kUsage[] =
    "Usage: frundak-host [OPTION]...            run the board: a node process per caller\n"
    "       frundak-host sysop [--node N]       the sysop console: the node list, attach to a node\n"
    "       frundak-host door [DROPFILE] [page] run as a door of another BBS\n"
    "       frundak-host node --node K --socket FD   serve one call (the board starts these)\n"
    "       frundak-host messages [ID]          list the messages to the sysop, or show one\n"
    "       frundak-host unlock NAME            lift a caller's lock-out\n"
    "       frundak-host chats [FILE]           list the chat transcripts, or show one\n"
    "       frundak-host init DIR               write a configuration folder to edit\n"
    "\n"
    "A small multi-node BBS: callers on telnet, each served by a node process of its own, and the\n"
    "Frundak plug-in to page and chat. On a terminal the board is a sysop console too. Connect with\n"
    "`telnet 127.0.0.1 2323`. Each command takes --help.\n"
    "\n"
    "Options:\n"
    "  --config DIR         the configuration folder (frundak.ini, frundak.tune, text/); default: the\n"
    "                       first of $FRUNDAK_CONFIG, ./config, $XDG_CONFIG_HOME/frundak (not for root),\n"
    "                       /etc/frundak, else the sample shipped with the program\n"
    "  --data DIR           where the message base, the lock-outs, the host log and the plug-in's dump\n"
    "                       file go (default: $STATE_DIRECTORY, /var/lib/frundak for root, else\n"
    "                       $XDG_STATE_HOME/frundak, that is ~/.local/state/frundak)\n"
    "  --run DIR            the host's run-time files (default: $RUNTIME_DIRECTORY, /run/frundak for\n"
    "                       root, $XDG_RUNTIME_DIR/frundak, else DATA/run)\n"
    "  --listen ADDR:PORT   where callers connect (default 127.0.0.1:2323; 0.0.0.0 for every\n"
    "                       interface, port 0 for any free port); a socket passed by systemd wins\n"
    "  --plugin FILE        the plug-in file (default: frundak.so beside the program, else\n"
    "                       ../lib/frundak/frundak.so)\n"
    "  --charset cp437|utf8 what every caller gets (default: UTF-8 for xterm-like terminal types,\n"
    "                       code page 437 for the others)\n"
    "  --local [page]       run the plug-in once with the sysop as the only user (no caller)\n"
    "  --spin-ns N          nanoseconds one pacing step sleeps (default 100: a delay of 150000 is 15 ms)\n"
    "  --nodes N            callers served at once (default 4, at most 1000); those past N wait in line\n"
    "  --on-page PROGRAM    run PROGRAM (no shell) once per page, with FRUNDAK_NODE, FRUNDAK_CALLER and\n"
    "                       FRUNDAK_REASON in its environment; killed after 10 s\n"
    "  --no-follow          a sysop console does not attach to a paging node by itself\n"
    "  --transcripts        record every chat in DATA/chats, a text file a chat (`frundak-host chats`\n"
    "                       shows them); tell the callers so\n"
    "  --idle-login S       seconds a caller may type nothing before giving a name (default 120)\n"
    "  --idle S             and after it, at the menu, a line input or the message editor (default 600);\n"
    "                       a warning comes 30 s before; 0 is no limit\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Keys of the sysop, attached to a node: Alt-C chat with the caller at the menu, Alt-H hang up, Alt-L\n"
    "lock the caller out, Ctrl-] back to the node list. At the list: a node's number attaches, Q quits\n"
    "(the board's own console ends the board).\n";

const char kSysopUsage[] =
    "Usage: frundak-host sysop [--node N] [--no-follow] [--run DIR]\n"
    "The sysop console, from any terminal of the board's user (or root): the node list, with a bell and\n"
    "the reason when a caller pages; a node's number attaches, so this keyboard is the node's, and\n"
    "Ctrl-] goes back to the list. --node N attaches at once; --no-follow keeps the console at the list\n"
    "when a node pages. The nodes' sockets are in the run folder (see frundak-host --help).\n";

const char kInitUsage[] =
    "Usage: frundak-host init DIR\n"
    "Writes the sample configuration (frundak.ini, frundak.tune, text/) into DIR to edit; DIR is made\n"
    "when it is missing. Files that exist already are never overwritten: nothing is written then.\n"
    "Use it with --config DIR, or write it to ~/.config/frundak or /etc/frundak, where the host looks.\n";

std::string VersionText() { return std::string("frundak-host ") + FRUNDAK_VERSION; }

namespace {

bool ParseListen(const std::string& text, HostOptions& options) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string address = text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    int port = -1;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, port);
    if (error != std::errc{} || end != last || first == last || port < 0 || port > 65535) return false;
    options.listenAddress = address == "*" ? "0.0.0.0" : address;
    options.listenPort = port;
    return true;
}

bool ParseCount(const std::string& text, long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() && value >= 0;
}

std::string* PathOption(const std::string& name, HostOptions& options) {
    if (name == "--config") return &options.configFolder;
    if (name == "--data") return &options.dataFolder;
    if (name == "--run") return &options.runFolder;
    if (name == "--plugin") return &options.pluginFile;
    return nullptr;
}

// The value of `--name VALUE` or `--name=VALUE`; advances i past it.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& inlineValue,
               bool hasInline, std::string& value) {
    if (hasInline) {
        value = inlineValue;
        return true;
    }
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
}

std::string ParseOne(const std::vector<std::string>& args, std::size_t& i, HostOptions& options) {
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const bool hasInline = equals != std::string::npos;
    const std::string inlineValue = hasInline ? arg.substr(equals + 1) : "";
    std::string value;
    auto needValue = [&](const char* what) {
        return TakeValue(args, i, inlineValue, hasInline, value) ? std::string()
                                                                 : name + ": expected " + what + " after it";
    };
    if (name == "--help" || name == "-h") {
        options.help = true;
    } else if (name == "--version") {
        options.version = true;
    } else if (std::string* path = PathOption(name, options)) {
        if (auto error = needValue(name == "--plugin" ? "a file" : "a folder"); !error.empty()) return error;
        if (value.empty()) return name + ": the name is empty";
        *path = value;
    } else if (name == "--listen") {
        if (auto error = needValue("ADDRESS:PORT"); !error.empty()) return error;
        if (!ParseListen(value, options))
            return "--listen: expected ADDRESS:PORT, such as 127.0.0.1:2323, not \"" + value + "\"";
    } else if (name == "--charset") {
        if (auto error = needValue("cp437 or utf8"); !error.empty()) return error;
        if (value == "cp437") {
            options.charset = Charset::Cp437;
        } else if (value == "utf8" || value == "utf-8") {
            options.charset = Charset::Utf8;
        } else {
            return "--charset: expected cp437 or utf8, not \"" + value + "\"";
        }
    } else if (name == "--spin-ns") {
        if (auto error = needValue("a number of nanoseconds"); !error.empty()) return error;
        if (!ParseCount(value, options.spinNanoseconds)) {
            return "--spin-ns: expected a number of nanoseconds (0 or more), not \"" + value + "\"";
        }
    } else if (name == "--nodes" || name == "--node" || name == "--socket" || name == "--report") {
        if (auto error = needValue("a number"); !error.empty()) return error;
        long number = 0;
        const bool descriptor = name == "--socket" || name == "--report";
        const long least = descriptor ? 0 : 1;
        const long most = descriptor ? 255 : kMostNodes;
        if (!ParseCount(value, number) || number < least || number > most)
            return name + ": expected a number from " + std::to_string(least) + " to " +
                   std::to_string(most) + ", not \"" + value + "\"";
        int& target = name == "--nodes"    ? options.nodes
                      : name == "--node"   ? options.node
                      : name == "--socket" ? options.socketFd
                                           : options.reportFd;
        target = static_cast<int>(number);
    } else if (name == "--idle-login" || name == "--idle") {
        if (auto error = needValue("a number of seconds"); !error.empty()) return error;
        if (!ParseCount(value, name == "--idle" ? options.idle : options.idleLogin))
            return name + ": expected a number of seconds (0 for no limit), not \"" + value + "\"";
    } else if (name == "--on-page") {
        if (auto error = needValue("a program"); !error.empty()) return error;
        if (value.empty()) return "--on-page: the program's name is empty";
        options.onPage = value;
    } else if (name == "--no-follow") {
        options.follow = false;
    } else if (name == "--transcripts") {
        options.transcripts = true;
    } else if (name == "--board") {
        options.board = true;
    } else if (name == "--local") {
        options.local = true;
        if (hasInline) {
            value = inlineValue;
        } else if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
            value = args[++i];
        }
        if (!value.empty() && !EqualsIgnoringCase(value, "page"))
            return "--local: takes page or nothing (the chat), not \"" + value + "\"";
        options.localParameter = value;
    } else {
        return "unknown option " + arg;
    }
    return {};
}

// After a command only the folder options are the host's; anything else (--list, --help) is the command's.
bool IsFolderOption(const std::string& arg) {
    const std::string name = arg.substr(0, arg.find('='));
    return name == "--data" || name == "--config" || name == "--run";
}

bool IsCommand(const std::string& word) {
    return word == "messages" || word == "unlock" || word == "chats" || word == "init" || word == "node" ||
           word == "sysop" || word == "door";
}

// The node and the sysop console take the host's own options after their name; a door takes its own.
bool TakesHostOptions(const std::string& command) { return command == "node" || command == "sysop"; }

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    HostOptions& options = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hostOption =
            arg.size() > 1 && arg[0] == '-' && (options.command.empty() || TakesHostOptions(options.command));
        // The folders may follow any command but the door, which reads its own.
        if (options.command != "door" && (hostOption || IsFolderOption(arg))) {
            parsed.error = ParseOne(args, i, options);
        } else if (options.command.empty()) {
            if (!IsCommand(arg))
                parsed.error = "unknown command \"" + arg +
                               "\" (the commands are sysop, door, node, messages, unlock, chats and init)";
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
