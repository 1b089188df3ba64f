#include "door/door_arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <utility>

#include "codec/command_line.h"
#include "codec/text.h"

namespace frundak::console {

const char kDoorUsage[] =
    "Usage: frundak-host door [DROPFILE | FOLDER] [page] [OPTION]...\n"
    "\n"
    "Runs Frundak as a door of another BBS for the caller it hands over: the caller's name, node, time\n"
    "left and emulation come from the drop file (BBSDEV.DRP through $BBSDEV_DRP, else DOOR32.SYS,\n"
    "DOOR.SYS or DORINFOx.DEF in FOLDER, default the current folder). `page` (in any letter case) runs\n"
    "the page dialogue; no parameter, or any other, the chat.\n"
    "\n"
    "The caller's connection (default: the drop file's socket when it is one, else standard I/O):\n"
    "  --socket FD, -SOCKET FD   an inherited socket\n"
    "  NODE FD                   the node and an inherited socket, as Magicka and Talisman pass them\n"
    "  --connect 127.0.0.1:PORT  connect to the board on this machine\n"
    "  --stdio                   standard input and output (a terminal is put into raw mode)\n"
    "  --telnet auto|on|off      whether the stream carries telnet (default auto: from the board)\n"
    "  --charset auto|cp437|utf8 what the caller is sent (default auto: the drop file's, else the\n"
    "                            terminal type's on telnet, else the terminal's answer, else cp437)\n"
    "\n"
    "Options:\n"
    "  -D FILE                   the drop file (as DROPFILE)\n"
    "  --node N, -N N            the node number (default: from the drop file)\n"
    "  --data DIR                message base, lock-outs, host log (default: as the board's:\n"
    "                            $STATE_DIRECTORY, /var/lib/frundak for root, else\n"
    "                            ~/.local/state/frundak; give one folder per board)\n"
    "  --run DIR                 the sysop link's sockets (default: DATA/run with --data, else\n"
    "                            /run/frundak for root, $XDG_RUNTIME_DIR/frundak, else DATA/run)\n"
    "  --config DIR              the configuration folder (default: the first of $FRUNDAK_CONFIG,\n"
    "                            ./config when it holds frundak.ini, ~/.config/frundak (not for\n"
    "                            root), /etc/frundak, else the shipped sample)\n"
    "  --plugin FILE             the plug-in file (default: frundak.so beside the program)\n"
    "  --on-page PROGRAM         run when the caller pages\n"
    "  --help                    this text\n";

namespace {

constexpr int kMaxNode = 65535;

bool ParseNumber(const std::string& text, int low, int high, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc{} && end == last && first != last && value >= low && value <= high;
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Sets a value that may be given twice (say `--node 3` and a bare `3`) only when both agree.
std::string Settle(std::optional<int>& slot, int value, const char* what) {
    if (slot && *slot != value)
        return std::string("two different ") + what + "s: " + std::to_string(*slot) + " and " +
               std::to_string(value);
    slot = value;
    return {};
}

std::string SetNode(DoorArguments& out, const std::string& text, const std::string& name) {
    int node = 0;
    if (!ParseNumber(text, 1, kMaxNode, node))
        return name + ": expected a node number from 1 to 65535, not \"" + text + "\"";
    return Settle(out.node, node, "node number");
}

std::string SetSocket(DoorArguments& out, const std::string& text, const std::string& name) {
    int fd = -1;
    if (!ParseNumber(text, 0, 1 << 20, fd))
        return name + ": expected the number of an open descriptor, not \"" + text + "\"";
    return Settle(out.socketFd, fd, "socket");
}

std::string SetConnect(DoorArguments& out, const std::string& text) {
    const std::string prefix = "127.0.0.1:";
    int port = 0;
    if (text.rfind(prefix, 0) != 0) {
        return "--connect: only 127.0.0.1:PORT, the board on this machine, not \"" + text + "\"";
    }
    if (!ParseNumber(text.substr(prefix.size()), 1, 65535, port))
        return "--connect: expected a port from 1 to 65535 in \"" + text + "\"";
    out.connectPort = port;
    return {};
}

std::string SetTelnet(DoorArguments& out, const std::string& text) {
    const std::string mode = Lower(text);
    if (mode == "auto") {
        out.telnet = TelnetMode::Auto;
    } else if (mode == "on") {
        out.telnet = TelnetMode::On;
    } else if (mode == "off") {
        out.telnet = TelnetMode::Off;
    } else {
        return "--telnet: expected auto, on or off, not \"" + text + "\"";
    }
    return {};
}

// The door's own options, then the ones every node process reads (NodeOptionRules).
std::vector<OptionRule> DoorRules(DoorArguments& out) {
    auto valued = [](std::string_view name, std::vector<std::string_view> shortNames,
                     std::function<std::string(const std::string&, const std::string&)> apply) {
        return OptionRule{name, std::move(shortNames), OptionValue::Required, "a value",
                          {},   std::move(apply)};
    };
    std::vector<OptionRule> rules = {
        {"--help",
         {"-h", "-?"},
         OptionValue::None,
         {},
         {},
         [&out](const std::string&, const std::string&) {
             out.help = true;
             return std::string();
         }},
        {"--stdio",
         {},
         OptionValue::None,
         {},
         {},
         [&out](const std::string&, const std::string&) {
             out.stdio = true;
             return std::string();
         }},
        valued(
            "--node", {"-N"},
            [&out](const std::string& name, const std::string& value) { return SetNode(out, value, name); }),
        valued("--socket", {"-SOCKET"},
               [&out](const std::string& name, const std::string& value) {
                   return SetSocket(out, value, name);
               }),
        valued("--connect", {},
               [&out](const std::string&, const std::string& value) { return SetConnect(out, value); }),
        valued("--telnet", {},
               [&out](const std::string&, const std::string& value) { return SetTelnet(out, value); }),
        valued("-D", {"-D"},
               [&out](const std::string& name, const std::string& value) {
                   if (value.empty()) return name + ": the name is empty";
                   out.dropPath = value;
                   return std::string();
               }),
    };
    for (OptionRule& rule : NodeOptionRules(out, out.charset)) rules.push_back(std::move(rule));
    return rules;
}

// Numbers are the node, then the socket (Magicka's and Talisman's `NODE FD`); `page` is the parameter;
// any other word is the drop file or folder, and a second one the plug-in's parameter.
std::string ParsePositional(const std::string& arg, bool& bareNode, DoorArguments& out) {
    if (AllDigits(arg)) {
        if (!bareNode) {
            bareNode = true;
            return SetNode(out, arg, "the node number");
        }
        if (out.socketFd) return "unexpected argument \"" + arg + "\" after NODE FD";
        return SetSocket(out, arg, "the socket of NODE FD");
    }
    if (Lower(arg) == "page" && out.parameter.empty()) {
        out.parameter = arg;
        out.page = true;
    } else if (out.dropPath.empty()) {
        out.dropPath = arg;
    } else if (out.parameter.empty()) {
        out.parameter = arg;
    } else {
        return "unexpected argument \"" + arg + "\"";
    }
    return {};
}

std::string CheckOneConnection(const DoorArguments& out) {
    const int ways = int(out.socketFd.has_value()) + int(out.connectPort.has_value()) + int(out.stdio);
    if (ways > 1) return "give one way to the caller: a socket, --connect or --stdio";
    return {};
}

}  // namespace

ParsedDoorArguments ParseDoorArguments(const std::vector<std::string>& args) {
    ParsedDoorArguments parsed;
    DoorArguments& out = parsed.arguments;
    const std::vector<OptionRule> rules = DoorRules(out);
    bool bareNode = false;
    // Read to the end past a fault, the first one kept: the folders given after it still say where the
    // door's refusal is logged.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string error =
            IsOptionWord(arg) ? ReadOption(args, i, rules) : ParsePositional(arg, bareNode, out);
        if (parsed.error.empty()) parsed.error = std::move(error);
    }
    if (parsed.error.empty()) parsed.error = CheckOneConnection(out);
    return parsed;
}

}  // namespace frundak::console
