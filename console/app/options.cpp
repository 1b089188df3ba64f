#include "app/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

#include "app/option_table.h"
#include "board/node_table.h"
#include "codec/chat_hours.h"
#include "codec/command_line.h"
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

constexpr std::string_view kHoursDays[] = {"daily",    "monday", "tuesday",  "wednesday",
                                           "thursday", "friday", "saturday", "sunday"};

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
    "is watched. H at the list turns the chat hours over for this session; the list's title says whether\n"
    "now is within the board's chat hours, and the board's last pages stand under its nodes. The terminal\n"
    "needs 80 x 25.\n";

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

std::string TakeHours(const std::string& value, HostOptions& options) {
    const std::size_t split = value.find('=');
    const std::string day = value.substr(0, split);
    if (split == std::string::npos || !IsHoursDay(day))
        return "--hours: expected DAY=RANGES with DAY daily or monday..sunday, not \"" + value + "\"";
    const std::string ranges = value.substr(split + 1);
    if (std::string error = CheckChatRanges(ranges); !error.empty()) return "--hours: " + day + ": " + error;
    options.hours[day] = ranges;
    return {};
}

// --nodes, and the node command's --node, --socket and --report.
std::string TakeNumber(const std::string& name, const std::string& value, int& target) {
    long number = 0;
    const bool descriptor = name == "--socket" || name == "--report";
    const long least = descriptor ? 0 : 1;
    const long most = descriptor ? 255 : kMostNodes;
    if (!ParseCount(value, number) || number < least || number > most)
        return name + ": expected a number from " + std::to_string(least) + " to " + std::to_string(most) +
               ", not \"" + value + "\"";
    target = static_cast<int>(number);
    return {};
}

using Apply = std::function<std::string(const std::string& name, const std::string& value)>;

OptionRule Switch(std::string_view name, bool& flag, bool to = true) {
    return {name, {}, OptionValue::None, {}, {}, [&flag, to](const std::string&, const std::string&) {
                flag = to;
                return std::string();
            }};
}

OptionRule Valued(std::string_view name, std::string_view expects, Apply apply) {
    return {name, {}, OptionValue::Required, expects, {}, std::move(apply)};
}

OptionRule Listen(std::string_view name, const char* example, std::string& address, int& port) {
    return Valued(
        name, "ADDRESS:PORT", [example, &address, &port](const std::string& typed, const std::string& value) {
            if (ParseListen(value, address, port)) return std::string();
            return typed + ": expected ADDRESS:PORT, such as " + example + ", not \"" + value + "\"";
        });
}

// The options of the board, the node and the sysop console, then the ones every node process reads
// (NodeOptionRules), which the door reads too.
std::vector<OptionRule> HostRules(HostOptions& options) {
    auto number = [](int& target) {
        return [&target](const std::string& name, const std::string& value) {
            return TakeNumber(name, value, target);
        };
    };
    auto seconds = [](long& target) {
        return [&target](const std::string& name, const std::string& value) {
            if (ParseCount(value, target)) return std::string();
            return name + ": expected a number of seconds (0 for no limit), not \"" + value + "\"";
        };
    };
    auto web = [&options](const std::string& name, const std::string& value) {
        return TakeWebValue(name, value, options);
    };
    std::vector<OptionRule> rules = {
        Switch("--help", options.help),
        Switch("--version", options.version),
        Listen("--listen", "127.0.0.1:2323", options.listenAddress, options.listenPort),
        Valued("--transport", "telnet or ssh",
               [&options](const std::string&, const std::string& value) {
                   if (value != "telnet" && value != "ssh")
                       return "--transport: expected telnet or ssh, not \"" + value + "\"";
                   options.ssh = value == "ssh";
                   return std::string();
               }),
        Switch("--busy", options.busy),
        Switch("--closed", options.closed),
        Valued("--spin-ns", "a number of nanoseconds",
               [&options](const std::string&, const std::string& value) {
                   if (ParseCount(value, options.spinNanoseconds)) return std::string();
                   return "--spin-ns: expected a number of nanoseconds (0 or more), not \"" + value + "\"";
               }),
        Valued("--nodes", "a number", number(options.nodes)),
        Valued("--node", "a number", number(options.node)),
        Valued("--socket", "a number", number(options.socketFd)),
        Valued("--report", "a number", number(options.reportFd)),
        Valued("--idle-login", "a number of seconds", seconds(options.idleLogin)),
        Valued("--idle", "a number of seconds", seconds(options.idle)),
        Switch("--no-follow", options.follow, false),
        Valued(
            "--hours", "DAY=RANGES",
            [&options](const std::string&, const std::string& value) { return TakeHours(value, options); }),
        Switch("--transcripts", options.transcripts),
        Switch("--ssh-legacy", options.sshLegacy),
        Listen("--ssh", "127.0.0.1:2222", options.sshAddress, options.sshPort),
        Listen("--web", "127.0.0.1:8080", options.webAddress, options.webPort),
        Valued("--web-origin", "an origin", web),
        Valued("--web-proxy", "an address", web),
        Valued("--web-call", "a subprotocol", web),
        Valued("--address", "an address", web),
        {"--man",
         {},
         OptionValue::Optional,
         {},
         [](const std::string& next) { return next == "1" || next == "5"; },
         [&options](const std::string&, const std::string& value) {
             const std::string section = value.empty() ? "1" : value;
             if (section != "1" && section != "5") return "--man: expected 1 or 5, not \"" + section + "\"";
             options.man = section == "1" ? 1 : 5;
             return std::string();
         }},
        Switch("--board", options.board),
        // The board to its own console, not for the sysop.
        Valued("--board-note", "a text",
               [&options](const std::string&, const std::string& value) {
                   options.boardNote = value;
                   return std::string();
               }),
        {"--local",
         {},
         OptionValue::Optional,
         {},
         [](const std::string& next) { return next.empty() || next[0] != '-'; },
         [&options](const std::string&, const std::string& value) {
             options.local = true;
             if (!value.empty() && !EqualsIgnoringCase(value, "page"))
                 return "--local: takes page or nothing (the chat), not \"" + value + "\"";
             options.localParameter = value;
             return std::string();
         }},
    };
    rules.front().shortNames = {"-h"};
    for (OptionRule& rule : NodeOptionRules(options, options.charset)) rules.push_back(std::move(rule));
    return rules;
}

// After a command only the folder options are the host's; anything else (--list, --help) is the command's.
bool IsFolderOption(const std::string& arg) {
    const std::string name = arg.substr(0, arg.find('='));
    return name == "--data" || name == "--config" || name == "--run";
}

bool IsCommand(const std::string& word) {
    return word == "messages" || word == "unlock" || word == "chats" || word == "pages" || word == "init" ||
           word == "node" || word == "sysop" || word == "door" || word == "sysop-passwd";
}

// The node and the sysop console take the host's own options after their name; a door takes its own.
bool TakesHostOptions(const std::string& command) { return command == "node" || command == "sysop"; }

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    HostOptions& options = parsed.options;
    options.arguments = args;
    const std::vector<OptionRule> rules = HostRules(options);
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
