// The command line of frundak-host: the node's options, or one of the sysop's commands (`messages`,
// `unlock`, `init`). Parsing is separate from acting so that every error names the option and what it
// expects.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/dos_screen.h"
#include "door/node_folders.h"

namespace frundak::console {

inline constexpr char kDefaultListenAddress[] = "127.0.0.1";
inline constexpr int kDefaultListenPort = 2323;
inline constexpr int kDefaultSshPort = 2222;
inline constexpr long kDefaultSpinNanoseconds = 100;

// The folders, the plug-in file and the page hook (NodeFolders) are the door's options too.
struct HostOptions : NodeFolders {
    std::string listenAddress = kDefaultListenAddress;
    int listenPort = kDefaultListenPort;  // 0: any free port (the node shows which)
    std::string sshAddress;               // where SSH callers connect; empty: no SSH
    int sshPort = -1;
    bool sshLegacy = false;          // the older algorithms some BBS terminals need
    std::optional<Charset> charset;  // forced for every caller; otherwise from the terminal type
    bool local = false;              // run the plug-in once for the sysop alone
    std::string localParameter;      // its parameter ("page", or empty)
    long spinNanoseconds = kDefaultSpinNanoseconds;  // the sleep of one pacing step
    int nodes = 4;                                   // the board's nodes, callers served at once
    long idleLogin = 120;                            // seconds a caller may idle before the name (0: ever)
    long idle = 600;                                 // and after it, at the node's prompts
    bool follow = true;                              // a sysop console attaches to a node that pages
    std::map<std::string, std::string> hours;        // chat hours: daily, monday..sunday -> HH:MM-HH:MM,...
    bool transcripts = false;                        // each chat recorded in DATA/chats
    // Browser callers: the page and its WebSocket on --web (off unless given).
    std::string webAddress;
    int webPort = -1;                     // -1: no web side
    std::vector<std::string> webOrigins;  // --web-origin: pages besides the board's own that may call
    std::string webProxy;                 // --web-proxy: whose X-Forwarded-For is believed
    // The board's public address for links to the sysop's page (--web-url: an origin, such as
    // https://bbs.example.org); the board settles it (its web side's own when none is named).
    std::string webUrl;
    std::string pushContact;  // --push-contact: mailto: or https:, for the push services (VAPID)
    std::string webTls;       // --web-tls CERT,KEY: the web port speaks TLS itself
    bool webSysop = true;     // the sysop's page at /sysop (--no-web-sysop: off)
    // A web call's node: the subprotocol ("telnet", "binary", "plain") and the caller's address, which
    // behind a proxy is not the socket's peer.
    std::string webCall;
    std::string callerAddress;
    // The node command: which node it is, and the caller's socket the board handed it.
    int node = 0;
    int socketFd = -1;
    int reportFd = -1;      // where the node tells the board who its caller is
    bool ssh = false;       // the caller's socket speaks SSH, not telnet
    bool busy = false;      // the node only tells the caller that every node is busy
    bool closed = false;    // with busy: that the board is closed for a moment instead
    bool board = false;     // the sysop command runs as the board's own console on its terminal
    std::string boardNote;  // what the board tells its own console to show as it starts
    bool help = false;
    bool version = false;
    int man = 0;          // --man: the section of the manual page to print (1 or 5)
    std::string command;  // "node", "sysop", "door", "push", "messages", "unlock", "chats", "pages" or
                          // "init"; empty: the board
    std::vector<std::string> commandArgs;
    std::vector<std::string> arguments;  // the command line as it was parsed
};

struct ParsedOptions {
    HostOptions options;
    std::string error;  // empty when the command line is good
};

ParsedOptions ParseOptions(const std::vector<std::string>& args);

// --help of the board: the commands, then every option of the option table.
std::string UsageText();
extern const char kInitUsage[];
extern const char kSysopUsage[];

// "frundak-host 1.0": the name and the project's version.
std::string VersionText();

}  // namespace frundak::console
