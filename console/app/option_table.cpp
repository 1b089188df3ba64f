#include "app/option_table.h"

#include <array>
#include <chrono>
#include <vector>

#include "app/options.h"
#include "board/node_table.h"
#include "node/page_hook.h"

namespace frundak::console {
namespace {

constexpr std::array kOptions = {
    OptionInfo{
        "--config", "DIR",
        "the configuration folder (frundak.ini, board.ini, frundak.tune, text/); default: the first of "
        "$FRUNDAK_CONFIG, ./config, $XDG_CONFIG_HOME/frundak (not for root), /etc/frundak, else the "
        "sample shipped with the program"},
    OptionInfo{"--data", "DIR",
               "where the message base, the lock-outs, the chat transcripts, the pages, the host log and the "
               "plug-in's dump file go (default: $STATE_DIRECTORY, /var/lib/frundak for root, else "
               "$XDG_STATE_HOME/frundak, that is ~/.local/state/frundak)"},
    OptionInfo{"--run", "DIR",
               "the host's run-time files: the nodes' sockets and board.txt (default: $RUNTIME_DIRECTORY, "
               "DATA/run when --data is given, /run/frundak for root, $XDG_RUNTIME_DIR/frundak, else "
               "DATA/run)"},
    OptionInfo{"--listen", "ADDR:PORT", {}},  // the help names defaults: MadeOptions
    OptionInfo{"--nodes", "N", {}},           // the help names defaults: MadeOptions
    OptionInfo{"--plugin", "FILE",
               "the plug-in file (default: frundak.so beside the program, else ../lib/frundak/frundak.so)"},
    OptionInfo{"--charset", "cp437|utf8",
               "what every caller gets (default: UTF-8 for xterm-like terminal types, code page 437 for the "
               "others)"},
    OptionInfo{"--on-page", "PROGRAM", {}},  // the help names defaults: MadeOptions
    OptionInfo{"--no-follow", "", "a sysop console does not attach to a paging node by itself"},
    OptionInfo{"--idle-login", "S", {}},  // the help names defaults: MadeOptions
    OptionInfo{"--idle", "S", {}},        // the help names defaults: MadeOptions
    OptionInfo{"--hours", "DAY=RANGES",
               "the sysop's chat hours: DAY is daily or monday..sunday, RANGES a comma-separated list of "
               "HH:MM-HH:MM in local time (a range may cross midnight; a day replaces daily; none: always); "
               "outside them a page hears at once that the sysop is not available"},
    OptionInfo{"--transcripts", "",
               "record every chat in DATA/chats, a text file a chat (`frundak-host chats` shows them); tell "
               "the callers so"},
    OptionInfo{
        "--ssh", "ADDR:PORT",
        "also take SSH callers there (off unless given; scripts/run.sh uses 127.0.0.1:2222); a socket "
        "systemd passed named \"ssh\" wins. The host keys are DATA/ssh_host_ed25519_key and "
        "DATA/ssh_host_rsa_key, made at the first start; their fingerprints are in the log (README: SSH "
        "callers)"},
    OptionInfo{"--ssh-legacy", "",
               "also offer the older SSH algorithms that SyncTERM, NetRunner and old PuTTY need "
               "(diffie-hellman-group14-sha1, ssh-rsa, aes-cbc, hmac-sha1)"},
    OptionInfo{
        "--web", "ADDR:PORT",
        "also serve browsers there: the caller's page at /, a call at /ws (WebSocket, subprotocols "
        "telnet, binary, plain); off unless given; a socket systemd passes with FileDescriptorName=web "
        "wins"},
    OptionInfo{"--web-origin", "ORIGIN",
               "a page elsewhere that may open calls, such as https://bbs.example.org (again for more); the "
               "board's own page always may"},
    OptionInfo{"--web-proxy", "ADDR",
               "the reverse proxy in front of --web: its X-Forwarded-For names the caller"},
    OptionInfo{"--web-url", "URL",
               "the board's address as the sysop's phone reaches it, such as https://bbs.example.org (a TLS "
               "proxy in front of --web): pushes and the page hook's FRUNDAK_SYSOP_URL link to URL/sysop "
               "(default: the --web address, over http, or https with --web-tls)"},
    OptionInfo{"--push-contact", "CONTACT",
               "mailto:ADDRESS or an https: URL where push services may reach the board's sysop; the board "
               "pushes pages to the sysops' browsers only with one (default: the https address for links)"},
    OptionInfo{"--web-tls", "CERT,KEY",
               "the web port speaks TLS itself (https, wss) with this certificate chain and key, both PEM "
               "files; read again on SIGHUP, so a renewed certificate is taken without a restart"},
    OptionInfo{"--no-web-sysop", "",
               "no sysop's page at /sysop on the web port (it is on by default, behind a login: "
               "frundak-host sysop-passwd NAME makes the account)"},
    OptionInfo{"--local", "[page]", "run the plug-in once with the sysop as the only user (no caller)"},
    OptionInfo{"--spin-ns", "N", {}},  // the help names defaults: MadeOptions
    OptionInfo{"--man", "[1|5]", "print the manual page frundak-host(1), or frundak.ini(5), as troff"},
    OptionInfo{"--help", "", "print the commands, the options and the sysop's keys, then exit"},
    OptionInfo{"--version", "", "print the program's name and version, then exit"},
};

constexpr std::array kFileKeys = {
    FileKey{"board", "listen", "--listen", FileKeyKind::Value},
    FileKey{"board", "nodes", "--nodes", FileKeyKind::Value},
    FileKey{"board", "idle_login", "--idle-login", FileKeyKind::Value},
    FileKey{"board", "idle", "--idle", FileKeyKind::Value},
    FileKey{"board", "on_page", "--on-page", FileKeyKind::Value},
    FileKey{"board", "charset", "--charset", FileKeyKind::Value},
    FileKey{"board", "follow", "--no-follow", FileKeyKind::Inverse},
    FileKey{"ssh", "listen", "--ssh", FileKeyKind::Value},
    FileKey{"ssh", "legacy", "--ssh-legacy", FileKeyKind::Switch},
    FileKey{"web", "listen", "--web", FileKeyKind::Value},
    FileKey{"web", "origin", "--web-origin", FileKeyKind::Value},
    FileKey{"web", "proxy", "--web-proxy", FileKeyKind::Value},
    FileKey{"web", "url", "--web-url", FileKeyKind::Value},
    FileKey{"web", "tls", "--web-tls", FileKeyKind::Value},
    FileKey{"web", "sysop", "--no-web-sysop", FileKeyKind::Inverse},
    FileKey{"hours", "daily", "--hours", FileKeyKind::Day},
    FileKey{"hours", "monday", "--hours", FileKeyKind::Day},
    FileKey{"hours", "tuesday", "--hours", FileKeyKind::Day},
    FileKey{"hours", "wednesday", "--hours", FileKeyKind::Day},
    FileKey{"hours", "thursday", "--hours", FileKeyKind::Day},
    FileKey{"hours", "friday", "--hours", FileKeyKind::Day},
    FileKey{"hours", "saturday", "--hours", FileKeyKind::Day},
    FileKey{"hours", "sunday", "--hours", FileKeyKind::Day},
    FileKey{"chat", "transcripts", "--transcripts", FileKeyKind::Switch},
    FileKey{"push", "contact", "--push-contact", FileKeyKind::Value},
};

constexpr std::size_t kHelpColumn = 23;
constexpr std::size_t kHelpWidth = 100;

// The helps that name a default or a limit, made from where the program keeps it, so that --help, the
// man page and board.ini(5) can never say another number than the program goes by.
std::vector<OptionInfo> MadeOptions() {
    static const HostOptions defaults;
    static const std::string listen = "where callers connect (default " + std::string(kDefaultListenAddress) +
                                      ":" + std::to_string(kDefaultListenPort) +
                                      "; 0.0.0.0 for every interface, port 0 for any free port); a socket "
                                      "passed by systemd wins";
    static const std::string nodes = "callers served at once (default " + std::to_string(defaults.nodes) +
                                     ", at most " + std::to_string(kMostNodes) +
                                     "); those past N wait in line";
    static const std::string onPage =
        "run PROGRAM (no shell) once per page, with FRUNDAK_NODE, FRUNDAK_CALLER, FRUNDAK_REASON and, with a "
        "web side, FRUNDAK_SYSOP_URL in its environment; killed after " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPageHookLimit).count()) + " s";
    static const std::string idleLogin = "seconds a caller may type nothing before giving a name (default " +
                                         std::to_string(defaults.idleLogin) + ")";
    static const std::string idle =
        "and after it, at the menu, a line input or the message editor (default " +
        std::to_string(defaults.idle) + "); a warning comes 30 s before; 0 is no limit";
    static const std::string spin = "nanoseconds one pacing step sleeps (default " +
                                    std::to_string(kDefaultSpinNanoseconds) + ": a delay of 150000 is " +
                                    std::to_string(150000 * kDefaultSpinNanoseconds / 1000000) + " ms)";
    const std::pair<std::string_view, const std::string*> made[] = {
        {"--listen", &listen},        {"--nodes", &nodes}, {"--on-page", &onPage},
        {"--idle-login", &idleLogin}, {"--idle", &idle},   {"--spin-ns", &spin}};
    std::vector<OptionInfo> options(kOptions.begin(), kOptions.end());
    for (OptionInfo& option : options) {
        for (const auto& [name, help] : made) {
            if (option.name == name) option.help = *help;
        }
    }
    return options;
}

}  // namespace

std::span<const OptionInfo> BoardOptions() {
    static const std::vector<OptionInfo> options = MadeOptions();
    return options;
}

std::span<const FileKey> BoardFileKeys() { return kFileKeys; }

std::string HelpEntry(const OptionInfo& option) {
    std::string line = "  " + std::string(option.name);
    if (!option.value.empty()) line += " " + std::string(option.value);
    std::string out;
    auto newLine = [&] {
        out += line + "\n";
        line = std::string(kHelpColumn, ' ');
    };
    if (line.size() + 1 > kHelpColumn) newLine();
    line.resize(kHelpColumn, ' ');
    std::string_view rest = option.help;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            newLine();
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    out += line + "\n";
    return out;
}

}  // namespace frundak::console
