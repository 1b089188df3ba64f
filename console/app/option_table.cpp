/*
 * Keeps the program's options in one table and derives from it the help listing, the keys of
 * board.ini, the command-line rules and the arguments the board hands on to its own processes. A
 * Take function checks a typed value and stores it in HostOptions, answering with an empty text or
 * the complaint; a Give function turns the stored value back into arguments that the same Take
 * accepts. An option's two functions therefore have to be changed together.
 */
#include "app/option_table.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <iterator>
#include <optional>

#include "board/node_table.h"
#include "codec/chat_hours.h"
#include "codec/text.h"
#include "node/page_hook.h"
#include "push/push_addresses.h"

namespace frundak::console {
namespace {

// These are both the days that --hours accepts and the keys of the [hours] section, in this order.
constexpr std::string_view kHoursDays[] = {"daily",    "monday", "tuesday",  "wednesday",
                                           "thursday", "friday", "saturday", "sunday"};
// MadeFileKeys walks these names, so an option whose section is not among them gets no key in
// board.ini. The order here is also the order of the keys and of FileSectionsText.
constexpr std::string_view kFileSections[] = {"board", "ssh", "web", "hours", "chat", "push"};

// Help texts start after 23 characters and wrap at 100, which leaves 77 characters a line for the
// words.
constexpr std::size_t kHelpColumn = 23;
constexpr std::size_t kHelpWidth = 100;

// --- the rules' pieces: each takes the value as typed and says what is wrong with it, if anything ---

using Take = std::string (*)(HostOptions& options, const std::string& typed, const std::string& value);
using TakesNext = bool (*)(const std::string& next);
using Give = void (*)(const HostOptions& options, std::string_view name, std::vector<std::string>& args);

// Splits at the last colon, so an IPv6 address can hold colons of its own: "[::1]:2323" gives
// "::1" and 2323. The address and the port are written only once the whole text has passed, so a
// refused value leaves both as they were.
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
    // A number must fill the rest of the text: "2323x" stops before the end, an empty port gives
    // an error, and 65536 parses but is out of range. Port 0 passes, as it asks the system for any
    // free port.
    if (error != std::errc{} || end != last || first == last || port < 0 || port > 65535) return false;
    // "*" stands for every IPv4 interface.
    listenAddress = address == "*" ? "0.0.0.0" : address;
    listenPort = port;
    return true;
}

// Takes a whole decimal number from 0 up: "12x", "-5", an empty text and a number too large for a
// long are all refused. What value holds means something only when the answer is true.
bool ParseCount(const std::string& text, long& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty() && value >= 0;
}

// The common part of the three listening options. The address and port are references into
// HostOptions, filled by ParseListen on success; typed names the option in the complaint as the
// user gave it.
std::string Listen(const std::string& typed, const std::string& value, const char* example,
                   std::string& address, int& port) {
    if (ParseListen(value, address, port)) return {};
    return typed + ": expected ADDRESS:PORT, such as " + example + ", not \"" + value + "\"";
}

std::string TakeListen(HostOptions& options, const std::string& typed, const std::string& value) {
    return Listen(typed, value, "127.0.0.1:2323", options.listenAddress, options.listenPort);
}

std::string TakeSshListen(HostOptions& options, const std::string& typed, const std::string& value) {
    return Listen(typed, value, "127.0.0.1:2222", options.sshAddress, options.sshPort);
}

std::string TakeWebListen(HostOptions& options, const std::string& typed, const std::string& value) {
    return Listen(typed, value, "127.0.0.1:8080", options.webAddress, options.webPort);
}

// The flag is a pointer to a member of HostOptions, fixed when the template is compiled, so one
// function body serves every switch. With `to` false the switch turns something off, as
// --no-follow does with follow. The value is ignored, since a switch has none.
template <auto flag, bool to = true>
std::string TakeSwitch(HostOptions& options, const std::string&, const std::string&) {
    options.*flag = to;
    return {};
}

// --nodes, and the node command's --node, --socket and --report.
template <auto target, long least, long most>
std::string TakeNumber(HostOptions& options, const std::string& typed, const std::string& value) {
    // Parsed as a long and checked against both bounds before it is narrowed to int. With bounds
    // of 0 and 255, 255 is stored, while 256 is refused and leaves the option as it was.
    long number = 0;
    if (!ParseCount(value, number) || number < least || number > most)
        return typed + ": expected a number from " + std::to_string(least) + " to " + std::to_string(most) +
               ", not \"" + value + "\"";
    options.*target = static_cast<int>(number);
    return {};
}

// Has no upper bound of its own beyond what a long holds; 0 is a valid answer and means no limit.
template <auto target>
std::string TakeSeconds(HostOptions& options, const std::string& typed, const std::string& value) {
    if (ParseCount(value, options.*target)) return {};
    return typed + ": expected a number of seconds (0 for no limit), not \"" + value + "\"";
}

std::string TakeSpin(HostOptions& options, const std::string&, const std::string& value) {
    if (ParseCount(value, options.spinNanoseconds)) return {};
    return "--spin-ns: expected a number of nanoseconds (0 or more), not \"" + value + "\"";
}

// Stores the ranges as text under their day once CheckChatRanges finds no fault in them.
// "monday=18:00-22:00" is cut at its first "=" into "monday" and "18:00-22:00". Without a "=" the
// whole value lands in day, and the first test refuses it.
std::string TakeHours(HostOptions& options, const std::string&, const std::string& value) {
    const std::size_t split = value.find('=');
    const std::string day = value.substr(0, split);
    if (split == std::string::npos || !IsHoursDay(day))
        return "--hours: expected DAY=RANGES with DAY daily or monday..sunday, not \"" + value + "\"";
    const std::string ranges = value.substr(split + 1);
    if (std::string error = CheckChatRanges(ranges); !error.empty()) return "--hours: " + day + ": " + error;
    // Days add up over several --hours, but the same day given again replaces its earlier ranges.
    options.hours[day] = ranges;
    return {};
}

// A page's origin, as a browser sends it: scheme, host and port.
std::string TakeWebOrigin(HostOptions& options, const std::string&, const std::string& value) {
    // rfind with position 0 can match only at the start, so this tests the prefix without
    // searching the rest.
    if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)
        return "--web-origin: expected an origin such as https://bbs.example.org, not \"" + value + "\"";
    // Appended, not assigned: each further --web-origin adds a page to those before it.
    options.webOrigins.push_back(value);
    return {};
}

// A numeric address: the proxy's connections are matched by it.
std::string TakeWebProxy(HostOptions& options, const std::string&, const std::string& value) {
    // Large enough for an IPv6 address, and so for an IPv4 one. The parsed bytes are thrown away:
    // only the verdict matters, and the option keeps the text. A host name such as "localhost"
    // fails both families.
    unsigned char scratch[sizeof(in6_addr)];
    if (inet_pton(AF_INET, value.c_str(), scratch) != 1 && inet_pton(AF_INET6, value.c_str(), scratch) != 1)
        return "--web-proxy: expected the proxy's numeric address, such as 127.0.0.1, not \"" + value + "\"";
    options.webProxy = value;
    return {};
}

// The board's own public address, for links to the sysop's page: kept as its origin.
// A node takes the address and the contact as its board settled them (checked there): it reads no URL,
// so it loads no URL parser (the push module, libcurl) to start.
std::string TakeWebUrl(HostOptions& options, const std::string&, const std::string& value) {
    if (options.command == "node") {
        options.webUrl = value;
        return {};
    }
    std::string why;
    const std::optional<std::string> origin = push::PublicOrigin(value, &why);
    if (!origin) return "--web-url: " + why + ", not \"" + value + "\"";
    options.webUrl = *origin;
    return {};
}

// Where push services may reach the board's sysop: mailto: or https:.
std::string TakePushContact(HostOptions& options, const std::string&, const std::string& value) {
    if (options.command == "node") {
        options.pushContact = value;
        return {};
    }
    if (std::string why = push::CheckPushContact(value); !why.empty())
        return "--push-contact: " + why + ", not \"" + value + "\"";
    options.pushContact = value;
    return {};
}

// The certificate chain's and the key's files; whether they hold what they should is told when the
// board reads them.
std::string TakeWebTls(HostOptions& options, const std::string&, const std::string& value) {
    if (value.empty() || value.find(',') == std::string::npos)
        return "--web-tls: expected CERT,KEY (the certificate's PEM file, a comma, its key's), not \"" +
               value + "\"";
    // Kept as one text with its comma; the two file names are not taken apart here.
    options.webTls = value;
    return {};
}

// A web call's node: the subprotocol of its WebSocket.
std::string TakeWebCall(HostOptions& options, const std::string&, const std::string& value) {
    if (value != "telnet" && value != "binary" && value != "plain")
        return "--web-call: expected telnet, binary or plain, not \"" + value + "\"";
    options.webCall = value;
    return {};
}

std::string TakeAddress(HostOptions& options, const std::string&, const std::string& value) {
    if (value.empty()) return "--address: the address is empty";
    options.callerAddress = value;
    return {};
}

std::string TakeTransport(HostOptions& options, const std::string&, const std::string& value) {
    if (value != "telnet" && value != "ssh")
        return "--transport: expected telnet or ssh, not \"" + value + "\"";
    // Only two transports pass the check above, so one flag tells them apart: "telnet" sets it to
    // false.
    options.ssh = value == "ssh";
    return {};
}

std::string TakeBoardNote(HostOptions& options, const std::string&, const std::string& value) {
    options.boardNote = value;
    return {};
}

// Used twice: as the test of whether the argument after --man belongs to it, and by TakeMan on the
// value it ends up with.
bool IsManSection(const std::string& next) { return next == "1" || next == "5"; }

// A missing value arrives empty and means section 1. "--man 5" takes the 5, whereas in "--man
// --help" the next argument is not a section and is left to be read as an option.
std::string TakeMan(HostOptions& options, const std::string&, const std::string& value) {
    const std::string section = value.empty() ? "1" : value;
    if (!IsManSection(section)) return "--man: expected 1 or 5, not \"" + section + "\"";
    options.man = section == "1" ? 1 : 5;
    return {};
}

// Lets --local take the next argument unless it starts with a dash: "--local page" has a value,
// "--local --spin-ns 100" has none. The test for empty comes first because an empty argument has
// no first character to compare.
bool IsNoOption(const std::string& next) { return next.empty() || next[0] != '-'; }

std::string TakeLocal(HostOptions& options, const std::string&, const std::string& value) {
    options.local = true;
    if (!value.empty() && !EqualsIgnoringCase(value, "page"))
        return "--local: takes page or nothing (the chat), not \"" + value + "\"";
    // Kept as typed: "PAGE" passes the check, which ignores case, and stays in capitals.
    options.localParameter = value;
    return {};
}

// --- how an option stands once settled, as the arguments that give it again ---

template <auto text>
void GiveText(const HostOptions& options, std::string_view name, std::vector<std::string>& args) {
    // An empty text means the option was never settled, so nothing is handed on and the receiving
    // process is not given an empty value. Otherwise the name and the value go as two arguments,
    // which keeps spaces in a path harmless.
    const std::string& value = options.*text;
    if (!value.empty()) args.insert(args.end(), {std::string(name), value});
}

// Hands the number on even when it is the default or 0, so the receiver goes by the board's value
// and not by one it works out itself; --idle 0, for one, still means no limit there.
template <auto number>
void GiveNumber(const HostOptions& options, std::string_view name, std::vector<std::string>& args) {
    args.insert(args.end(), {std::string(name), std::to_string(options.*number)});
}

// Here `to` must match the one in the option's TakeSwitch. --no-follow stores false, so it is
// given only while follow is false; with the default `to` it would be handed on exactly when the
// sysop wants following.
template <auto flag, bool to = true>
void GiveSwitch(const HostOptions& options, std::string_view name, std::vector<std::string>& args) {
    if (options.*flag == to) args.emplace_back(name);
}

// An unset charset is a state of its own, the choice by terminal type, and is passed on by giving
// no argument at all.
void GiveCharset(const HostOptions& options, std::string_view name, std::vector<std::string>& args) {
    if (options.charset)
        args.insert(args.end(), {std::string(name), *options.charset == Charset::Utf8 ? "utf8" : "cp437"});
}

// Gives one argument a day, with the name and value joined, such as "--hours=monday=18:00-22:00".
// The first "=" ends the option's name; the next one is where TakeHours cuts the day from its
// ranges. No hours set gives no arguments.
void GiveHours(const HostOptions& options, std::string_view name, std::vector<std::string>& args) {
    for (const auto& [day, ranges] : options.hours) {
        std::string hours(name);
        hours += "=";
        hours += day;
        hours += "=";
        hours += ranges;
        args.push_back(std::move(hours));
    }
}

// --- the helps that name a default or a limit, made from where the program keeps it, so that --help,
// the man page and board.ini(5) can never say another number than the program goes by ---

std::string ListenHelp() {
    return "where callers connect (default " + std::string(kDefaultListenAddress) + ":" +
           std::to_string(kDefaultListenPort) +
           "; 0.0.0.0 for every interface, port 0 for any free port); a socket passed by systemd wins";
}

// The default is read from a freshly made HostOptions, and the limit is the same constant that
// bounds --nodes in the table.
std::string NodesHelp() {
    return "callers served at once (default " + std::to_string(HostOptions{}.nodes) + ", at most " +
           std::to_string(kMostNodes) + "); those past N wait in line";
}

std::string OnPageHelp() {
    // The cast drops any part of a second: a limit of 2500 ms would be shown as 2 s.
    return "run PROGRAM (no shell) once per page, with FRUNDAK_NODE, FRUNDAK_CALLER, FRUNDAK_REASON and, "
           "with "
           "a web side, FRUNDAK_SYSOP_URL in its environment; killed after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPageHookLimit).count()) + " s";
}

std::string IdleLoginHelp() {
    return "seconds a caller may type nothing before giving a name (default " +
           std::to_string(HostOptions{}.idleLogin) + ")";
}

std::string IdleHelp() {
    return "and after it, at the menu, a line input or the message editor (default " +
           std::to_string(HostOptions{}.idle) + "); a warning comes 30 s before; 0 is no limit";
}

// The example multiplies 150000 steps by the nanoseconds of one step and divides by the million
// nanoseconds in a millisecond. At 100 ns a step that would be 15000000 / 1000000 = 15 ms; the
// division is in whole numbers, so a fraction is dropped.
std::string SpinHelp() {
    return "nanoseconds one pacing step sleeps (default " + std::to_string(kDefaultSpinNanoseconds) +
           ": a delay of 150000 is " + std::to_string(150000 * kDefaultSpinNanoseconds / 1000000) + " ms)";
}

// Gives each kind of receiver a bit of its own, so that one option can name several with "|". An
// enumerator of value 2 becomes the bit 4, which means the values must stay below the width of an
// unsigned.
constexpr unsigned Handed(HandedTo to) { return 1U << static_cast<unsigned>(to); }
constexpr unsigned kToNodes = Handed(HandedTo::Nodes);
// A separate bit, not a superset of kToNodes: asking HandedOn for SshNodes gives --ssh-legacy at
// most, and the options of every node have to be asked for on their own.
constexpr unsigned kToSshNodes = Handed(HandedTo::SshNodes);
constexpr unsigned kToConsole = Handed(HandedTo::Console);
constexpr unsigned kToPageConsoles = Handed(HandedTo::PageConsoles);

// One option of frundak-host.
struct BoardOption {
    std::string_view name{};              // "--listen"
    std::string_view value{};             // as --help shows it ("ADDR:PORT"); empty for a switch
    std::string_view help{};              // for --help and the man page; empty (and no madeHelp): not listed
    // A function, because the table is constexpr and a text put together from numbers exists only
    // at run time. When set, it is used in place of help.
    std::string (*madeHelp)() = nullptr;  // a help that names a default kept elsewhere
    // The rule: whether it takes a value, how a missing one is worded, what it does with it (null: one of
    // the rules every node process reads alike, door/node_folders.h), and for an optional value whether
    // the next argument is it.
    OptionValue takes = OptionValue::None;
    std::string_view expects{};
    // When null, HostOptionRules makes no rule from this entry, and the option is known only if
    // NodeOptionRules brings one. The entry still counts for the help, the file keys and the
    // handing on.
    Take take = nullptr;
    // Matters for options with an optional value; null leaves the rule's own takesNext empty.
    TakesNext takesNext = nullptr;
    std::string_view shortName{};
    // The key of board.ini that stands for it (no section: none).
    std::string_view section{};
    // Left empty for the Day kind, where the names of the days serve as the keys.
    std::string_view key{};
    // Says how the key relates to the option. Inverse is for the --no-... switches, whose key
    // names the thing that is on: `follow` in the file stands against --no-follow.
    FileKeyKind keyKind = FileKeyKind::Value;
    // Whom the board hands it on to (HandedTo bits), and how it stands as arguments.
    unsigned handed = 0;
    // Works together with handed: HandedOn needs both, so an option with a bit but no function, or
    // a function but no bit, is not passed on.
    Give give = nullptr;
};

// In --help's order; the board's words to its own processes, which the sysop is not told of, last.
constexpr BoardOption kOptions[] = {
    {.name = "--config",
     .value = "DIR",
     .help = "the configuration folder (frundak.ini, board.ini, frundak.tune, text/); default: the first of "
             "$FRUNDAK_CONFIG, ./config, $XDG_CONFIG_HOME/frundak (not for root), /etc/frundak, else the "
             "sample shipped with the program",
     .handed = kToNodes | kToPageConsoles,
     .give = GiveText<&HostOptions::configFolder>},
    {.name = "--data",
     .value = "DIR",
     .help = "where the message base, the lock-outs, the chat transcripts, the pages, the host log and the "
             "plug-in's dump file go (default: $STATE_DIRECTORY, /var/lib/frundak for root, else "
             "$XDG_STATE_HOME/frundak, that is ~/.local/state/frundak)",
     .handed = kToNodes | kToPageConsoles,
     .give = GiveText<&HostOptions::dataFolder>},
    {.name = "--run",
     .value = "DIR",
     .help = "the host's run-time files: the nodes' sockets and board.txt (default: $RUNTIME_DIRECTORY, "
             "DATA/run when --data is given, /run/frundak for root, $XDG_RUNTIME_DIR/frundak, else "
             "DATA/run)",
     .handed = kToNodes | kToConsole | kToPageConsoles,
     .give = GiveText<&HostOptions::runFolder>},
    {.name = "--listen",
     .value = "ADDR:PORT",
     .madeHelp = ListenHelp,
     .takes = OptionValue::Required,
     .expects = "ADDRESS:PORT",
     .take = TakeListen,
     .section = "board",
     .key = "listen"},
    {.name = "--nodes",
     .value = "N",
     .madeHelp = NodesHelp,
     .takes = OptionValue::Required,
     .expects = "a number",
     .take = TakeNumber<&HostOptions::nodes, 1, kMostNodes>,
     .section = "board",
     .key = "nodes"},
    {.name = "--plugin",
     .value = "FILE",
     .help = "the plug-in file (default: frundak.so beside the program, else ../lib/frundak/frundak.so)",
     .handed = kToNodes,
     .give = GiveText<&HostOptions::pluginFile>},
    {.name = "--charset",
     .value = "cp437|utf8",
     .help = "what every caller gets (default: UTF-8 for xterm-like terminal types, code page 437 for the "
             "others)",
     .section = "board",
     .key = "charset",
     .handed = kToNodes,
     .give = GiveCharset},
    {.name = "--on-page",
     .value = "PROGRAM",
     .madeHelp = OnPageHelp,
     .section = "board",
     .key = "on_page",
     .handed = kToNodes,
     .give = GiveText<&HostOptions::onPage>},
    {.name = "--no-follow",
     .help = "a sysop console does not attach to a paging node by itself",
     .take = TakeSwitch<&HostOptions::follow, false>,
     .section = "board",
     .key = "follow",
     .keyKind = FileKeyKind::Inverse,
     .handed = kToConsole | kToPageConsoles,
     .give = GiveSwitch<&HostOptions::follow, false>},
    {.name = "--idle-login",
     .value = "S",
     .madeHelp = IdleLoginHelp,
     .takes = OptionValue::Required,
     .expects = "a number of seconds",
     .take = TakeSeconds<&HostOptions::idleLogin>,
     .section = "board",
     .key = "idle_login",
     .handed = kToNodes,
     .give = GiveNumber<&HostOptions::idleLogin>},
    {.name = "--idle",
     .value = "S",
     .madeHelp = IdleHelp,
     .takes = OptionValue::Required,
     .expects = "a number of seconds",
     .take = TakeSeconds<&HostOptions::idle>,
     .section = "board",
     .key = "idle",
     .handed = kToNodes,
     .give = GiveNumber<&HostOptions::idle>},
    {.name = "--hours",
     .value = "DAY=RANGES",
     .help = "the sysop's chat hours: DAY is daily or monday..sunday, RANGES a comma-separated list of "
             "HH:MM-HH:MM in local time (a range may cross midnight; a day replaces daily; none: always); "
             "outside them a page hears at once that the sysop is not available",
     .takes = OptionValue::Required,
     .expects = "DAY=RANGES",
     .take = TakeHours,
     .section = "hours",
     .keyKind = FileKeyKind::Day,
     .handed = kToNodes,
     .give = GiveHours},
    {.name = "--transcripts",
     .help = "record every chat in DATA/chats, a text file a chat (`frundak-host chats` shows them); tell "
             "the callers so",
     .take = TakeSwitch<&HostOptions::transcripts>,
     .section = "chat",
     .key = "transcripts",
     .keyKind = FileKeyKind::Switch,
     .handed = kToNodes,
     .give = GiveSwitch<&HostOptions::transcripts>},
    {.name = "--ssh",
     .value = "ADDR:PORT",
     .help = "also take SSH callers there (off unless given; scripts/run.sh uses 127.0.0.1:2222); a socket "
             "systemd passed named \"ssh\" wins. The host keys are DATA/ssh_host_ed25519_key and "
             "DATA/ssh_host_rsa_key, made at the first start; their fingerprints are in the log (README: "
             "SSH callers)",
     .takes = OptionValue::Required,
     .expects = "ADDRESS:PORT",
     .take = TakeSshListen,
     .section = "ssh",
     .key = "listen"},
    {.name = "--ssh-legacy",
     .help = "also offer the older SSH algorithms that SyncTERM, NetRunner and old PuTTY need "
             "(diffie-hellman-group14-sha1, ssh-rsa, aes-cbc, hmac-sha1)",
     .take = TakeSwitch<&HostOptions::sshLegacy>,
     .section = "ssh",
     .key = "legacy",
     .keyKind = FileKeyKind::Switch,
     .handed = kToSshNodes,
     .give = GiveSwitch<&HostOptions::sshLegacy>},
    {.name = "--web",
     .value = "ADDR:PORT",
     .help = "also serve browsers there: the caller's page at /, a call at /ws (WebSocket, subprotocols "
             "telnet, binary, plain); off unless given; a socket systemd passes with FileDescriptorName=web "
             "wins",
     .takes = OptionValue::Required,
     .expects = "ADDRESS:PORT",
     .take = TakeWebListen,
     .section = "web",
     .key = "listen"},
    {.name = "--web-origin",
     .value = "ORIGIN",
     .help = "a page elsewhere that may open calls, such as https://bbs.example.org (again for more); the "
             "board's own page always may",
     .takes = OptionValue::Required,
     .expects = "an origin",
     .take = TakeWebOrigin,
     .section = "web",
     .key = "origin"},
    {.name = "--web-proxy",
     .value = "ADDR",
     .help = "the reverse proxy in front of --web: its X-Forwarded-For names the caller",
     .takes = OptionValue::Required,
     .expects = "an address",
     .take = TakeWebProxy,
     .section = "web",
     .key = "proxy"},
    {.name = "--web-url",
     .value = "URL",
     .help = "the board's address as the sysop's phone reaches it, such as https://bbs.example.org (a TLS "
             "proxy in front of --web): pushes and the page hook's FRUNDAK_SYSOP_URL link to URL/sysop "
             "(default: the --web address, over http, or https with --web-tls)",
     .takes = OptionValue::Required,
     .expects = "an address",
     .take = TakeWebUrl,
     .section = "web",
     .key = "url",
     .handed = kToNodes,
     .give = GiveText<&HostOptions::webUrl>},
    {.name = "--push-contact",
     .value = "CONTACT",
     .help = "mailto:ADDRESS or an https: URL where push services may reach the board's sysop; the board "
             "pushes pages to the sysops' browsers only with one (default: the https address for links)",
     .takes = OptionValue::Required,
     .expects = "a contact",
     .take = TakePushContact,
     .section = "push",
     .key = "contact",
     .handed = kToNodes,
     .give = GiveText<&HostOptions::pushContact>},
    {.name = "--web-tls",
     .value = "CERT,KEY",
     .help = "the web port speaks TLS itself (https, wss) with this certificate chain and key, both PEM "
             "files; read again on SIGHUP, so a renewed certificate is taken without a restart",
     .takes = OptionValue::Required,
     .expects = "CERT,KEY",
     .take = TakeWebTls,
     .section = "web",
     .key = "tls"},
    {.name = "--no-web-sysop",
     .help = "no sysop's page at /sysop on the web port (it is on by default, behind a login: "
             "frundak-host sysop-passwd NAME makes the account)",
     .take = TakeSwitch<&HostOptions::webSysop, false>,
     .section = "web",
     .key = "sysop",
     .keyKind = FileKeyKind::Inverse},
    {.name = "--local",
     .value = "[page]",
     .help = "run the plug-in once with the sysop as the only user (no caller)",
     .takes = OptionValue::Optional,
     .take = TakeLocal,
     .takesNext = IsNoOption},
    {.name = "--spin-ns",
     .value = "N",
     .madeHelp = SpinHelp,
     .takes = OptionValue::Required,
     .expects = "a number of nanoseconds",
     .take = TakeSpin,
     .handed = kToNodes,
     .give = GiveNumber<&HostOptions::spinNanoseconds>},
    {.name = "--man",
     .value = "[1|5]",
     .help = "print the manual page frundak-host(1), or frundak.ini(5), as troff",
     .takes = OptionValue::Optional,
     .take = TakeMan,
     .takesNext = IsManSection},
    {.name = "--help",
     .help = "print the commands, the options and the sysop's keys, then exit",
     .take = TakeSwitch<&HostOptions::help>,
     .shortName = "-h"},
    {.name = "--version",
     .help = "print the program's name and version, then exit",
     .take = TakeSwitch<&HostOptions::version>},
    // The board's words to a node it starts: the call's socket and way in, or that it only turns the
    // caller away.
    {.name = "--node",
     .takes = OptionValue::Required,
     .expects = "a number",
     .take = TakeNumber<&HostOptions::node, 1, kMostNodes>},
    {.name = "--socket",
     .takes = OptionValue::Required,
     .expects = "a number",
     .take = TakeNumber<&HostOptions::socketFd, 0, 255>},
    {.name = "--report",
     .takes = OptionValue::Required,
     .expects = "a number",
     .take = TakeNumber<&HostOptions::reportFd, 0, 255>},
    {.name = "--transport",
     .takes = OptionValue::Required,
     .expects = "telnet or ssh",
     .take = TakeTransport},
    {.name = "--web-call", .takes = OptionValue::Required, .expects = "a subprotocol", .take = TakeWebCall},
    {.name = "--address", .takes = OptionValue::Required, .expects = "an address", .take = TakeAddress},
    {.name = "--busy", .take = TakeSwitch<&HostOptions::busy>},
    {.name = "--closed", .take = TakeSwitch<&HostOptions::closed>},
    // The board to its own console.
    {.name = "--board", .take = TakeSwitch<&HostOptions::board>},
    {.name = "--board-note", .takes = OptionValue::Required, .expects = "a text", .take = TakeBoardNote},
};

// The board's words to its own processes have neither kind of help, which keeps them out of the
// listing; they still get their command-line rules.
bool Listed(const BoardOption& option) { return !option.help.empty() || option.madeHelp != nullptr; }

struct Listing {
    std::vector<std::string> helps;  // the made ones, kept for the views below
    std::vector<OptionInfo> options;
};

// Built at the first call and kept until the program ends, so the views it holds stay good for
// every caller.
const Listing& TheListing() {
    static const Listing listing = [] {
        Listing made;
        // Must cover the whole table before the first push_back. A short string keeps its
        // characters inside itself, so if the vector grew and moved its strings, the views already
        // stored in options would point at freed memory.
        made.helps.reserve(std::size(kOptions));
        for (const BoardOption& option : kOptions) {
            if (!Listed(option)) continue;
            made.helps.push_back(option.madeHelp != nullptr ? option.madeHelp() : std::string(option.help));
            made.options.push_back(OptionInfo{option.name, option.value, made.helps.back()});
        }
        // Leaves by move or in place, and either way the vector keeps its buffer, so the views
        // into helps stay valid. A copy of a Listing would still point into the strings of the
        // original.
        return made;
    }();
    return listing;
}

// The outer loop runs over the sections, so the keys come out grouped by section and not in the
// table's order: --transcripts stands before --ssh in the table, but its [chat] key follows those
// of [ssh], [web] and [hours]. An option without a section matches none of them and gets no key.
std::vector<FileKey> MadeFileKeys() {
    std::vector<FileKey> keys;
    for (std::string_view section : kFileSections) {
        for (const BoardOption& option : kOptions) {
            if (option.section != section) continue;
            if (option.keyKind != FileKeyKind::Day) {
                keys.push_back(FileKey{section, option.key, option.name, option.keyKind});
                continue;
            }
            // A single --hours entry becomes eight keys here, daily and the seven days, all
            // leading back to the same option.
            for (std::string_view day : kHoursDays)
                keys.push_back(FileKey{section, day, option.name, FileKeyKind::Day});
        }
    }
    return keys;
}

}  // namespace

std::span<const OptionInfo> BoardOptions() { return TheListing().options; }

// The keys are made once and live until the program ends, so the span may be kept.
std::span<const FileKey> BoardFileKeys() {
    static const std::vector<FileKey> keys = MadeFileKeys();
    return keys;
}

// Gives "board, ssh, web, hours, chat, push", made from the list that the keys themselves come
// from.
std::string FileSectionsText() {
    std::string text;
    for (std::string_view section : kFileSections) text += (text.empty() ? "" : ", ") + std::string(section);
    return text;
}

// Turns the table into rules that write straight into options. Each rule holds a reference to it,
// so options must outlive the returned rules and stay where it is.
std::vector<OptionRule> HostOptionRules(HostOptions& options) {
    std::vector<OptionRule> rules;
    for (const BoardOption& option : kOptions) {
        // --config, --data, --run, --plugin, --charset and --on-page stop here: their rules are
        // the shared ones appended after the loop. Giving one of them a Take as well would leave
        // two rules for one name.
        if (option.take == nullptr) continue;
        OptionRule rule{option.name, {}, option.takes, option.expects, {}, {}};
        if (!option.shortName.empty()) rule.shortNames = {option.shortName};
        if (option.takesNext != nullptr) rule.takesNext = option.takesNext;
        // Adapts the table's plain function, which wants the options as its first argument, to the
        // two texts a rule is applied with. The function pointer is copied into the lambda.
        rule.apply = [&options, take = option.take](const std::string& typed, const std::string& value) {
            return take(options, typed, value);
        };
        rules.push_back(std::move(rule));
    }
    for (OptionRule& rule : NodeOptionRules(options, options.charset)) rules.push_back(std::move(rule));
    return rules;
}

// Gives the settled options back as arguments for one kind of receiver, in the table's order. For
// Console that is "--run" with its folder, if one is set, and "--no-follow" when following is off.
// It has to be called after the paths are settled, since an empty folder is left out.
std::vector<std::string> HandedOn(const HostOptions& options, HandedTo to) {
    std::vector<std::string> args;
    for (const BoardOption& option : kOptions) {
        if ((option.handed & Handed(to)) != 0 && option.give != nullptr)
            option.give(options, option.name, args);
    }
    return args;
}

// Compares exactly, so "Monday" with a capital is not a day.
bool IsHoursDay(std::string_view day) {
    return std::find(std::begin(kHoursDays), std::end(kHoursDays), day) != std::end(kHoursDays);
}

// Lays out one option as --help prints it: the name and value on the left, the help wrapped word
// by word into the column beside them. The result ends with a line break.
std::string HelpEntry(const OptionInfo& option) {
    std::string line = "  " + std::string(option.name);
    if (!option.value.empty()) line += " " + std::string(option.value);
    std::string out;
    // Finishes the current line and starts the next already indented to the help column.
    auto newLine = [&] {
        out += line + "\n";
        line = std::string(kHelpColumn, ' ');
    };
    // A name that would leave no space before the column gets a line to itself. "--charset
    // cp437|utf8" is 22 characters with its indent and just fits; "--push-contact CONTACT" is 24,
    // so its help starts on the line below.
    if (line.size() + 1 > kHelpColumn) newLine();
    // Pads a short name up to the column; after newLine the line already has that length and
    // nothing changes.
    line.resize(kHelpColumn, ' ');
    std::string_view rest = option.help;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        // Here first means that the line has no word of the help yet. Such a line takes its word
        // whatever the length, so a word longer than 77 characters runs past the width and does
        // not cause one empty line after another. The 1 counts the space before the word; a line
        // of exactly 100 still passes.
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            newLine();
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
        // Without another space this was the last word and the loop ends. Two spaces in a row give
        // an empty word between them, which adds just its space, so within a line the double space
        // is kept.
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    out += line + "\n";
    return out;
}

}  // namespace frundak::console
