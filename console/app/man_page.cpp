#include "app/man_page.h"

#include <algorithm>
#include <string_view>

#include "app/data_folder.h"
#include "app/node_setup.h"
#include "app/option_table.h"
#include "app/options.h"
#include "auth/sysop_accounts.h"
#include "auth/sysop_keys.h"
#include "auth/totp_steps.h"
#include "board/board_lock.h"
#include "door/door_arguments.h"
#include "link_socket/board_info.h"
#include "push/subscriptions.h"
#include "push/vapid.h"
#include "store/chat_transcript.h"
#include "store/lockouts.h"
#include "store/message_base.h"
#include "store/message_fallback.h"
#include "store/page_log.h"
#include "transport/ssh_host_keys.h"

namespace frundak::console {
namespace {

// Text as troff reads it: backslashes and dashes escaped, a line never starting with a control dot.
std::string Roff(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

// A usage text shown as it is, in a block that keeps its lines.
std::string Verbatim(std::string_view text) { return ".PP\n.nf\n" + Roff(text) + ".fi\n"; }

std::string OptionEntry(const OptionInfo& option) {
    std::string head = ".TP\n\\fB" + Roff(option.name) + "\\fR";
    if (!option.value.empty()) head += " \\fI" + Roff(option.value) + "\\fR";
    std::string help(option.help);
    if (!help.empty()) help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
    return head + "\n" + Roff(help) + ".\n";
}

const OptionInfo* OptionNamed(std::string_view name) {
    const auto options = BoardOptions();
    const auto found =
        std::find_if(options.begin(), options.end(), [&](const OptionInfo& o) { return o.name == name; });
    return found == options.end() ? nullptr : &*found;
}

constexpr char kHostHead[] =
    ".TH FRUNDAK-HOST 1 \"\" \"Frundak " FRUNDAK_VERSION
    "\" \"User Commands\"\n"
    ".SH NAME\n"
    "frundak-host \\- a small multi-node BBS for callers on telnet, SSH and the web, with the Frundak sysop "
    "chat\n"
    ".SH SYNOPSIS\n"
    ".B frundak-host\n.RI [ OPTION ]...\n.br\n"
    ".B frundak-host sysop\n.RB [ \\-\\-node\n.IR N ]\n.RB [ \\-\\-no\\-follow ]\n.RB [ \\-\\-run\n.IR DIR "
    "]\n.br\n"
    ".B frundak-host door\n.RI [ DROPFILE | FOLDER ]\n.RB [ page ]\n.RI [ OPTION ]...\n.br\n"
    ".B frundak-host node \\-\\-node\n.I K\n.B \\-\\-socket\n.I FD\n.br\n"
    ".B frundak-host messages\n.RI [ ID ]\n.br\n"
    ".B frundak-host unlock\n.IR NAME \" | \" \\-\\-list\n.br\n"
    ".B frundak-host chats\n.RI [ FILE ]\n.br\n"
    ".B frundak-host pages\n.RI [ COUNT ]\n.br\n"
    ".B frundak-host init\n.I DIR\n"
    ".SH DESCRIPTION\n"
    ".B frundak-host\n"
    "is a small bulletin board: the board listens for callers on telnet, and with\n.B \\-\\-ssh\nand\n"
    ".B \\-\\-web\nalso over SSH and on its web page, and starts a node process for each caller, up to\n"
    ".B \\-\\-nodes\n"
    "at once. Each node loads the plug-in\n.BR frundak.so ,\n"
    "which pages the sysop and runs the split-screen chat. The sysop watches every node from a console on\n"
    "any terminal and breaks into a call; started on a terminal, the board is such a console too. Callers\n"
    "connect with\n.BR \"telnet @ADDRESS@ @PORT@\" .\n"
    ".PP\n"
    "The board reads its settings from\n.B board.ini\n"
    "in the configuration folder (see\n.BR frundak.ini (5));\n"
    "an option on the command line wins over the file. Without a terminal (as a systemd service) the board\n"
    "runs headless and logs to the journal alone, unless\n.B FRUNDAK_LOG_FILE\nnames a file as well.\n"
    ".SH COMMANDS\n"
    ".TP\n.B sysop\n"
    "The sysop console: the node list (node, caller, address, state, time online, a paging node's reason,\n"
    "with a bell); a node's number attaches, so this screen shows the node's present screen and this\n"
    "keyboard is its local keyboard; Ctrl-] goes back to the list; H at the list turns the chat hours over\n"
    "for this session (available now, away, by the hours); Q quits. It wants a terminal of 80 \\(mu 25 or\n"
    "more. The node's own user, root, and a member of the run folder's group (when the folder lets its\n"
    "group in, as the package's\n.B /run/frundak\ndoes for the group\n.BR frundak )\nmay attach.\n"
    ".TP\n.B door\n"
    "Run as a door of another BBS for the caller it hands over (below).\n"
    ".TP\n.B node\n"
    "Serve one call; the board starts these.\n"
    ".TP\n.BR messages \" [\\fIID\\fR]\"\n"
    "List the callers' messages to the sysop, oldest first; with\n.IR ID ,\nshow that message.\n"
    ".TP\n.BI unlock \" NAME\"\n"
    "Lift the lock-out of the caller\n.I NAME\n(letter case does not matter);\n.B unlock \\-\\-list\n"
    "lists the lock-outs. Lifting one takes root or the board's user.\n"
    ".TP\n.BI sysop\\-passwd \" NAME\"\n"
    "Add a sysop of the board's web page, or give one a new password (asked twice on a terminal, else\n"
    "read from standard input);\n.B \\-\\-delete\n.IR NAME ,\n.BR \\-\\-list ,\n.B \\-\\-totp\n.I NAME\n"
    "(a one-time code from an authenticator app) and\n.B \\-\\-totp \\-\\-off\n.IR NAME .\n"
    ".TP\n.BR chats \" [\\fIFILE\\fR]\"\n"
    "List the chat transcripts (kept with\n.BR \\-\\-transcripts ),\noldest first; with\n.IR FILE ,\n"
    "one of the names listed, show that chat.\n"
    ".TP\n.BR pages \" [\\fICOUNT\\fR]\"\n"
    "List the callers' pages of the sysop, oldest first (the last\n.I COUNT\nwith a number): when, the\n"
    "node, the caller, their address, how the page ended (taken, refused, not answered, outside the hours,\n"
    "the caller gave up, the line dropped, over the limit) and the reason typed.\n"
    ".TP\n.BI init \" DIR\"\n"
    "Write the sample configuration (frundak.ini, board.ini, frundak.tune, text/) into\n.I DIR\n"
    "to edit. Files that exist already are never overwritten.\n"
    ".PP\nEach command takes\n.BR \\-\\-help .\n"
    ".PP\n"
    "Messages, unlock, chats and pages say which data folder they read. Given no\n.BR \\-\\-data ,\n"
    "a sysop whose own data folder holds nothing of a board reads the service's\n.BR @SERVICE_DATA@ ,\n"
    "as a member of the group\n.B frundak\nmay.\n"
    ".SH OPTIONS\n";

constexpr char kHostKeys[] =
    ".SH KEYS\n"
    "Attached to a node: Alt-C chats with the caller at the menu, Alt-H hangs up, Alt-L locks the caller\n"
    "out, Ctrl-] goes back to the node list; in the chat CTRL-D adds both panes to the dump file, and the\n"
    "console's bottom row says where. At the list: a node's number attaches, H turns the chat hours over,\n"
    "Q quits (the board's own console ends the board). The list shows the board's last pages under its\n"
    "nodes, and its title whether now is within the chat hours.\n";

constexpr char kHostTail[] =
    ".SH EXIT STATUS\n"
    "0 when the board or the command ended well, 1 on a failure, 2 for a bad command line.\n"
    ".SH SEE ALSO\n.BR frundak.ini (5),\n.BR telnet (1),\n.BR ssh (1)\n";

constexpr char kConfigHead[] =
    ".TH FRUNDAK.INI 5 \"\" \"Frundak " FRUNDAK_VERSION
    "\" \"File Formats\"\n"
    ".SH NAME\n"
    "frundak.ini, board.ini \\- settings of the Frundak chat plug-in and of its board\n"
    ".SH DESCRIPTION\n"
    "Both files lie in the configuration folder (the first of\n.BR \\-\\-config ,\n"
    ".BR $FRUNDAK_CONFIG ,\n.BR ./config ,\n.BR ~/.config/frundak ,\n.BR /etc/frundak ,\n"
    "else the sample shipped with the program).\n"
    ".B frundak\\-host init DIR\nwrites both, every setting explained.\n"
    ".SH FRUNDAK.INI\n"
    "The plug-in's settings, read under its own name. One\n.I KEY=VALUE\n"
    "a line; keys are compared without letter case; a value runs to the end of its line (a\n.B ;\n"
    "inside it is part of the text); comments stand on lines of their own\n.RB ( ;\nor\n.BR # ).\n"
    "Values are UTF-8. A missing file or key is no error: the default applies.\n"
    ".TP\n.B remoteexit\nAny non-empty value lets the caller end the chat with ESC.\n"
    ".TP\n.BR colora1 \" .. \" colora7\n"
    "Colours of the caller's pane by character class: 1 capitals, 2 small letters, 3 digits, 4 . and ,\n"
    "5 brackets, 6 every other character, 7 characters above 127. The PC palette: 0 black, 1 blue, 2\n"
    "green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8 dark grey, 9 light blue, 10 light green,\n"
    "11 light cyan, 12 light red, 13 light magenta, 14 yellow, 15 white.\n"
    ".TP\n.BR colorb1 \" .. \" colorb7\nThe same for the sysop's pane and the page texts.\n"
    ".TP\n.B default\nThe letter style at the start of a chat, 1 to 5 (TAB steps through them; default 1).\n"
    ".TP\n.B pagelen\n"
    "Steps of the page progress bar, one play of the page tune each (at most 77; 0 starts the chat at\n"
    "once without a tune).\n"
    ".TP\n.B area\nThe message area of the message to the sysop (default 0).\n"
    ".TP\n.B delay\nThe pacing delay of every animation step (default 150000).\n"
    ".TP\n.BR reason \", \" chars \", \" paging \", \" nosys \", \" times \", \" msg\n"
    "The page dialogue's texts (75 characters at most).\n"
    ".TP\n.BR Gravok1 \", \" Gravok2\nThe sysop's two display names (CTRL-S switches).\n"
    ".TP\n.B Greet\nThe greeting put into the sysop's pane as the chat starts.\n"
    ".SH BOARD.INI\n"
    "The board's settings, in sections. Keys are\n.I key = value\n"
    "lines; a\n.B ;\nor\n.B #\nstarts a comment line. Each key stands for an option of\n"
    ".BR frundak\\-host (1),\nnamed beside it; an option given on the command line wins over the file.\n"
    "A yes-or-no key takes yes, no, true, false, on, off, 1 or 0. An unknown section or key, or a bad\n"
    "value, stops the board with the file, the line and the key named. The board reads the file as it\n"
    "starts and, run as a service, again on SIGHUP\n.RB ( \"systemctl kill \\-s HUP frundak.service\" ):\n"
    "the calls that come after it take its new settings for their nodes (the idle limits, the page hook,\n"
    "the character set, the chat hours, the transcripts), and a file that no longer reads leaves them as\n"
    "they were; where callers connect and how many nodes there are hold until the board starts again. On\n"
    "a terminal SIGHUP ends the board, as closing the terminal does.\n";

constexpr char kConfigTail[] =
    ".SH EXAMPLE\n"
    ".nf\n"
    "[board]\nlisten = 0.0.0.0:23\nnodes = 8\n\n"
    "[hours]\ndaily = 18:00\\-23:00\nsaturday = 10:00\\-12:00, 20:00\\-01:00\nsunday =\n"
    ".fi\n"
    ".PP\n"
    "Outside the hours a page does not ring: the caller hears at once that the sysop is not available,\n"
    "with the day's hours, and is offered the message to the sysop. A day's key replaces\n.B daily\n"
    "for that day; an empty one means no hours that day; no key at all means always. A console's H key\n"
    "turns this over for its session.\n"
    ".SH SEE ALSO\n.BR frundak\\-host (1)\n";

// The facts the head names, from where the program keeps them.
std::string HostHead() {
    std::string head = kHostHead;
    const std::pair<std::string_view, std::string> facts[] = {{"@ADDRESS@", kDefaultListenAddress},
                                                              {"@PORT@", std::to_string(kDefaultListenPort)},
                                                              {"@SERVICE_DATA@", kServiceDataFolder}};
    for (const auto& [mark, fact] : facts) {
        for (std::size_t at = head.find(mark); at != std::string::npos; at = head.find(mark, at))
            head.replace(at, mark.size(), fact);
    }
    return head;
}

// A file by its name, and what it holds (troff of this file's own).
std::string FileEntry(const std::string& path, std::string_view what) {
    return ".TP\n.I " + Roff(path) + "\n" + std::string(what) + "\n";
}

// The files by the names the program gives them.
std::string HostFiles() {
    const std::string data = "DATA";
    const std::string run = "RUN";
    std::string files = ".SH FILES\n";
    files += FileEntry("CONFIG/frundak.ini", "The plug-in's settings; see\n.BR frundak.ini (5).");
    files += FileEntry("CONFIG/board.ini", "The board's settings; see\n.BR frundak.ini (5).");
    files += FileEntry("CONFIG/frundak.tune", "The page tune: one note a line, FREQUENCY_HZ LENGTH_MS.");
    files += FileEntry("CONFIG/text/", "The files CTRL-T shows a caller.");
    files += FileEntry(
        std::string("CONFIG/") + auth::kSysopsFile,
        "The sysops of the web page: names, argon2id password hashes, one-time code secrets (0600).");
    files += FileEntry(std::string("CONFIG/") + auth::kSysopKeysFile,
                       "The sysops' SSH keys (authorized_keys form): a listed key gets the sysop console.");
    files += FileEntry(MessageBasePath(data), "The callers' messages to the sysop.");
    files += FileEntry(UnsavedMessagesPath(data), "Messages the message base could not take (a full disk).");
    files += FileEntry(LockoutStorePath(data), "The lock-outs (Alt-L).");
    files += FileEntry(ChatsFolderPath(data) + "/", "The chat transcripts, with\n.BR \\-\\-transcripts .");
    files += FileEntry(PageLogPath(data), "The pages: one line a page, how it ended.");
    files += FileEntry(data + "/" + auth::kTotpStepsFile, "The last one-time code step each sysop used.");
    files += FileEntry(data + "/" + push::kVapidKeyFile,
                       "The board's key for pushes to the sysops' browsers (VAPID), made once (0600).");
    files +=
        FileEntry(data + "/" + push::kSubscriptionFile, "The sysops' browsers subscribed to pushes (0600).");
    files += FileEntry(data + "/" + kLogFile, "The host log (under systemd: the journal).");
    files += FileEntry(data + "/frundak.dmp", "The chat's panes, added by CTRL-D.");
    files += FileEntry(data + "/" + kBoardLockFile, "Held by the running board: one board a data folder.");
    std::string keys;
    for (const HostKey& key : HostKeyFiles(data)) keys += (keys.empty() ? "" : ", ") + key.path;
    files += ".TP\n.I " + Roff(keys) + "\nThe SSH host keys, made at the first start.\n";
    files += FileEntry(run + "/node<N>.sock", "Each running node's end of the sysop link.");
    files += FileEntry(
        run + "/" + link::kBoardInfoFile,
        "What the board tells its consoles: where callers connect, its data folder, its chat hours.");
    files += FileEntry(PageLogPath(run) + ", " + UnsavedMessagesPath(run),
                       "Pages and messages the data folder could not take.");
    return files;
}

// The units' ports as the units give them (console/app/CMakeLists.txt reads them).
std::string HostSystemd() {
    const std::string telnet = std::to_string(FRUNDAK_UNIT_TELNET_PORT);
    const std::string ssh = std::to_string(FRUNDAK_UNIT_SSH_PORT);
    const std::string web = std::to_string(FRUNDAK_UNIT_WEB_PORT);
    return ".SH SYSTEMD\n.B frundak.socket\nlistens on port " + telnet +
           " and passes the socket to\n.BR frundak.service ,\n"
           "which runs the board as the system user\n.B frundak\nwith its data in\n.B " +
           std::string(kServiceDataFolder) +
           "\nand its configuration in\n.BR /etc/frundak .\n"
           ".B frundak\\-ssh.socket\n(port " +
           ssh + ")\nand\n.B frundak\\-web.socket\n(port " + web +
           ")\nadd SSH callers and the web page, once enabled and the service restarted.\n"
           "Root watches it with\n.BR \"sudo frundak\\-host sysop\" ;\n"
           "a member of the group\n.B frundak\nwith\n.B frundak\\-host sysop\n"
           "(a console given no folder, whose own run folder holds no board, watches\n.BR " +
           std::string(kServiceRunFolder) + " ).\n";
}

}  // namespace

std::string HostManPage() {
    std::string page = HostHead();
    for (const OptionInfo& option : BoardOptions()) page += OptionEntry(option);
    page += ".SH DOOR MODE\n";
    page += Verbatim(kDoorUsage);
    return page + kHostKeys + HostFiles() + HostSystemd() + kHostTail;
}

std::string ConfigManPage() {
    std::string page = kConfigHead;
    std::string_view section;
    for (const FileKey& key : BoardFileKeys()) {
        if (key.section != section) {
            section = key.section;
            page += ".SS [" + std::string(section) + "]\n";
        }
        const OptionInfo* option = OptionNamed(key.option);
        std::string value =
            key.kind == FileKeyKind::Value || key.kind == FileKeyKind::Day
                ? (option != nullptr && key.kind == FileKeyKind::Value ? std::string(option->value)
                                                                       : std::string("RANGES"))
                : std::string("yes|no");
        page += ".TP\n\\fB" + Roff(key.key) + "\\fR = \\fI" + Roff(value) + "\\fR\n";
        std::string help = "As " + std::string(key.option);
        if (key.kind == FileKeyKind::Inverse) help = "no: as " + std::string(key.option);
        if (key.kind == FileKeyKind::Switch) help = "yes: as " + std::string(key.option);
        if (key.kind == FileKeyKind::Day && key.key != "daily") {
            help = "As --hours " + std::string(key.key) + "=RANGES: that day's hours, in place of daily's";
        } else if (key.kind == FileKeyKind::Day) {
            help = "As --hours daily=RANGES";
            if (option != nullptr) help += ": " + std::string(option->help);
        } else if (option != nullptr) {
            help += ": " + std::string(option->help);
        }
        page += Roff(help) + ".\n";
    }
    return page + kConfigTail;
}

}  // namespace frundak::console
