#include "app/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>

#include "app/option_table.h"
#include "board/node_table.h"
#include "codec/chat_hours.h"
#include "codec/text.h"

namespace frundak::console {

namespace {

constexpr char kUsageHead[] =
    "Usage: frundak-host [OPTION]...            run the board: a node process per caller\n"
    "       frundak-host sysop [--node N]       the sysop console: the node list, attach to a node\n"
    "       frundak-host door [DROPFILE] [page] run as a door of another BBS\n"
    "       frundak-host node --node K --socket FD   serve one call (the board starts these)\n"
    "       frundak-host messages [ID]          list the messages to the sysop, or show one\n"
    "       frundak-host unlock NAME            lift a caller's lock-out\n"
    "       frundak-host chats [FILE]           list the chat transcripts, or show one\n"
    "       frundak-host init DIR               write a configuration folder to edit\n"
    "\n"
    "A small multi-node BBS: callers on telnet, SSH (--ssh) or the board's web page (--web), each served\n"
    "by a node process of its own, and the Frundak plug-in to page and chat. On a terminal the board is a\n"
    "sysop console too. Connect with `telnet 127.0.0.1 2323` (or `ssh -p 2222 127.0.0.1` with --ssh).\n"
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

constexpr std::string_view kHoursDays[] = {"daily",    "monday", "tuesday",  "wednesday",
                                           "thursday", "friday", "saturday", "sunday"};

}  // namespace

std::string UsageText() {
    std::string text = kUsageHead;
    for (const OptionInfo& option : BoardOptions()) text += HelpEntry(option);
    return text + kUsageTail;
}

bool IsHoursDay(std::string_view day) {
    return std::find(std::begin(kHoursDays), std::end(kHoursDays), day) != std::end(kHoursDays);
}

const char kSysopUsage[] =
    "Usage: frundak-host sysop [--node N] [--no-follow] [--data DIR] [--run DIR]\n"
    "The sysop console, from any terminal of the board's user, root or a member of its group: the node\n"
    "list, with a bell and the reason when a caller pages; a node's number attaches, so this keyboard is\n"
    "the node's, and Ctrl-] goes back to the list. --node N attaches at once; --no-follow keeps the\n"
    "console at the list when a node pages. The nodes' sockets are in the run folder: with --data DIR (the\n"
    "board's or the door's --data), DIR/run; else as frundak-host --help says; when no folder is given and "
    "no board runs in the one looked up, the service's /run/frundak\n"
    "is watched. H at the list turns the chat hours over for this session. The terminal needs 80 x 25.\n";

const char kInitUsage[] =
    "Usage: frundak-host init DIR\n"
    "Writes the sample configuration (frundak.ini, frundak.tune, text/) into DIR to edit; DIR is made\n"
    "when it is missing. Files that exist already are never overwritten: nothing is written then.\n"
    "Use it with --config DIR, or write it to ~/.config/frundak or /etc/frundak, where the host looks.\n";

std::string VersionText() { return std::string("frundak-host ") + FRUNDAK_VERSION; }

namespace {

bool ParseListen(const std::string& text, std::string& listenAddress, int& listenPort) {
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
    listenAddress = address == "*" ? "0.0.0.0" : address;
    listenPort = port;
    return true;
}

bool ParseCount(const std::string& text, long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() && value >= 0;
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

// --web-origin is a page's origin (scheme, host and port, as a browser sends it); --web-proxy a numeric
// address; --web-call a subprotocol of the node's WebSocket.
std::string TakeWebValue(const std::string& name, const std::string& value, HostOptions& options) {
    if (name == "--web-origin") {
        if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)
            return "--web-origin: expected an origin such as https://bbs.example.org, not \"" + value + "\"";
        options.webOrigins.push_back(value);
    } else if (name == "--web-proxy") {
        unsigned char scratch[sizeof(in6_addr)];
        if (inet_pton(AF_INET, value.c_str(), scratch) != 1 &&
            inet_pton(AF_INET6, value.c_str(), scratch) != 1)
            return "--web-proxy: expected the proxy's numeric address, such as 127.0.0.1, not \"" + value +
                   "\"";
        options.webProxy = value;
    } else if (name == "--web-call") {
        if (value != "telnet" && value != "binary" && value != "plain")
            return "--web-call: expected telnet, binary or plain, not \"" + value + "\"";
        options.webCall = value;
    } else {
        if (value.empty()) return "--address: the address is empty";
        options.callerAddress = value;
    }
    return {};
}

// The settings the board keeps for its nodes and its ways in (all of them keys of board.ini too);
// nullopt for any other option.
std::optional<std::string> ParseBoardSetting(const std::string& name,
                                             const std::function<std::string(const char*)>& needValue,
                                             std::string& value, HostOptions& options) {
    if (name == "--hours") {
        if (auto error = needValue("DAY=RANGES"); !error.empty()) return error;
        const std::size_t split = value.find('=');
        const std::string day = value.substr(0, split);
        if (split == std::string::npos || !IsHoursDay(day))
            return "--hours: expected DAY=RANGES with DAY daily or monday..sunday, not \"" + value + "\"";
        const std::string ranges = value.substr(split + 1);
        if (std::string error = CheckChatRanges(ranges); !error.empty())
            return "--hours: " + day + ": " + error;
        options.hours[day] = ranges;
    } else if (name == "--transcripts") {
        options.transcripts = true;
    } else if (name == "--ssh-legacy") {
        options.sshLegacy = true;
    } else if (name == "--ssh") {
        if (auto error = needValue("ADDRESS:PORT"); !error.empty()) return error;
        if (!ParseListen(value, options.sshAddress, options.sshPort))
            return "--ssh: expected ADDRESS:PORT, such as 127.0.0.1:2222, not \"" + value + "\"";
    } else if (name == "--web") {
        if (auto error = needValue("ADDRESS:PORT"); !error.empty()) return error;
        if (!ParseListen(value, options.webAddress, options.webPort))
            return "--web: expected ADDRESS:PORT, such as 127.0.0.1:8080, not \"" + value + "\"";
    } else if (name == "--web-origin" || name == "--web-proxy" || name == "--web-call" ||
               name == "--address") {
        if (auto error = needValue(name == "--web-origin" ? "an origin"
                                   : name == "--web-call" ? "a subprotocol"
                                                          : "an address");
            !error.empty())
            return error;
        return TakeWebValue(name, value, options);
    } else {
        return std::nullopt;
    }
    return std::string();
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
    } else if (std::string* place = options.Place(name)) {
        const bool hook = name == "--on-page";
        if (auto error = needValue(hook                 ? "a program"
                                   : name == "--plugin" ? "a file"
                                                        : "a folder");
            !error.empty())
            return error;
        if (value.empty())
            return hook ? "--on-page: the program's name is empty" : name + ": the name is empty";
        *place = value;
    } else if (name == "--listen") {
        if (auto error = needValue("ADDRESS:PORT"); !error.empty()) return error;
        if (!ParseListen(value, options.listenAddress, options.listenPort))
            return "--listen: expected ADDRESS:PORT, such as 127.0.0.1:2323, not \"" + value + "\"";
    } else if (name == "--transport") {
        if (auto error = needValue("telnet or ssh"); !error.empty()) return error;
        if (value != "telnet" && value != "ssh")
            return "--transport: expected telnet or ssh, not \"" + value + "\"";
        options.ssh = value == "ssh";
    } else if (name == "--busy") {
        options.busy = true;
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
    } else if (name == "--no-follow") {
        options.follow = false;
    } else if (std::optional<std::string> setting = ParseBoardSetting(name, needValue, value, options)) {
        return *setting;
    } else if (name == "--man") {
        std::string section = "1";
        if (hasInline) {
            section = inlineValue;
        } else if (i + 1 < args.size() && (args[i + 1] == "1" || args[i + 1] == "5")) {
            section = args[++i];
        }
        if (section != "1" && section != "5") return "--man: expected 1 or 5, not \"" + section + "\"";
        options.man = section == "1" ? 1 : 5;
    } else if (name == "--board") {
        options.board = true;
    } else if (name == "--board-note") {  // the board to its own console, not for the sysop
        if (auto error = needValue("a text"); !error.empty()) return error;
        options.boardNote = value;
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
    options.arguments = args;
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
