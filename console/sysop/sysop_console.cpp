#include "sysop/sysop_console.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "io/output_queue.h"
#include "link/frames.h"
#include "link/link_server.h"
#include "link_socket/board_info.h"
#include "store/page_log.h"
#include "terminal/raw_terminal.h"

namespace frundak::console::sysop {
namespace {

// The alternate screen, cleared; given back with the whole screen scrolling and the cursor shown.
constexpr char kTakeScreen[] = "\x1b[?1049h\x1b[0m\x1b[2J\x1b[H";
constexpr char kGiveScreen[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

constexpr std::chrono::seconds kScanEvery{1};
constexpr std::size_t kReadChunk = 65536;
constexpr std::size_t kMaxNodeBacklog = 64 * 1024;  // keys a node has not taken; past it, it is stuck
// What the terminal has not taken yet; past it the nodes are read no further until it takes some.
constexpr std::size_t kTerminalHeld = 256 * 1024;
constexpr int kMaxNodeNumber = 99999;
constexpr std::size_t kShownPages = 5;

std::string LocalStamp(int64_t when) {
    const auto seconds = static_cast<std::time_t>(when);
    std::tm local{};
    char text[32] = "?";
    if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%m-%d %H:%M", &local);
    return text;
}

// What the pages files are now: a changed one is read again.
std::string FilesState(const std::vector<std::string>& files) {
    std::string state;
    for (const std::string& path : files) {
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            state += "-;";
            continue;
        }
        state += std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
                 std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ";";
    }
    return state;
}

}  // namespace

struct SysopConsole::NodeLink {
    int fd = -1;  // -1 once it failed: closed, and told to the core at the next sweep
    link::FrameDecoder decoder;
    io::OutputQueue backlog{kMaxNodeBacklog};  // what the node has not taken yet
};

int NodeOfSocketName(std::string_view name) {
    constexpr std::string_view kPrefix = "node";
    constexpr std::string_view kSuffix = ".sock";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return 0;
    const std::string_view digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return 0;
    int node = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return 0;
        node = node * 10 + (ch - '0');
    }
    return node <= kMaxNodeNumber ? node : 0;
}

// A resize comes as SIGWINCH, a source of the loop like everything else; so do SIGTERM (the board
// stopping its console), SIGINT and SIGHUP (the terminal gone), which end the console as Q does.
SysopConsole::SysopConsole(SysopOptions consoleOptions)
    : options(std::move(consoleOptions)),
      core(options.node, options.follow, options.followCalls, options.banner),
      signals({SIGWINCH, SIGTERM, SIGINT, SIGHUP}, [this](int signal) {
          if (signal == SIGWINCH) {
              resized = true;
          } else {
              if (stoppedBy == 0) stoppedBy = signal;
              done = true;
          }
      }) {
    watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd >= 0 && inotify_add_watch(watchFd, options.runFolder.c_str(),
                                          IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_ONLYDIR) < 0) {
        close(watchFd);  // a missing folder is looked at every second instead
        watchFd = -1;
    }
    core.SetEmptyText("No node is running in " + options.runFolder + ".");
    const auto now = ConsoleClock::now();
    ReadWindow(now);
    Scan(now);
    core.Start(now);
    if (!options.startNotice.empty()) core.ShowNotice(options.startNotice, now, true);
    Flush(now);
}

SysopConsole::~SysopConsole() {
    for (auto& [node, link] : links) {
        if (link->fd >= 0) close(link->fd);
    }
    if (watchFd >= 0) close(watchFd);
}

void SysopConsole::ReadWindow(ConsoleClock::time_point now) {
    winsize size{};
    if (ioctl(options.outputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    core.SetWindow(size.ws_row, size.ws_col, now);
}

// The banner says which board this is: the board's own console has its own, any other reads what the
// board wrote in the folder. Either lists the node numbers the board passes over.
void SysopConsole::ReadBoard(ConsoleClock::time_point now) {
    const auto board = link::ReadBoardInfo(options.runFolder);
    core.SetSkipped(board ? board->skipped : std::vector<link::SkippedNode>{}, now);
    ReadPages(board, now);
    ShowHours(board, now);
    // Why the board turns callers away (a plug-in that fails): said until the sysop acts.
    const std::string fault = board ? board->fault : std::string();
    if (fault != boardFault) {
        if (!fault.empty()) core.ShowNotice("Callers are turned away: " + fault, now, true);
        if (fault.empty() && !boardFault.empty()) core.ShowNotice("Callers are served again.", now);
        boardFault = fault;
    }
    // The board's latest word for the sysop (a sysop login locked out), shown once as it changes.
    const std::string notice = board ? board->notice : std::string();
    if (notice != boardNotice) {
        if (!notice.empty()) core.ShowNotice(notice, now, true);
        boardNotice = notice;
    }
    if (!options.banner.empty()) return;
    // The board's address first: a long folder name may run past the row's end. A door's nodes have
    // no board.txt: they are found only by the door's own folder.
    const std::string text =
        board && !board->listen.empty()
            ? "The board of callers on " + link::WaysInText(*board) + ", in " + options.runFolder
            : "Watching " + options.runFolder + "  (another board or door: --data DIR)";
    core.SetBanner(text, now);
}

// The pages come from the board's data folder, so that a console started after a page (or whose
// sysop was away) shows it too; read again only when a file changed.
void SysopConsole::ReadPages(const std::optional<link::BoardInfo>& board, ConsoleClock::time_point now) {
    const std::string data = board && !board->dataFolder.empty() ? board->dataFolder : options.dataFolder;
    if (data.empty()) return;
    const std::vector<std::string> files = PageLogFiles(data, options.runFolder);
    std::string state = data + ";" + FilesState(files);
    if (state == pagesSeen) return;
    pagesSeen = std::move(state);
    const PageList list = console::ReadPages(files, kShownPages);
    std::vector<RecentPage> shown;
    for (auto page = list.pages.rbegin(); page != list.pages.rend(); ++page) {
        shown.push_back(RecentPage{LocalStamp(page->when), page->node, page->caller,
                                   std::string(PageOutcomeText(page->outcome)), page->reason, page->when});
    }
    core.SetRecentPages(std::move(shown), now);
}

void SysopConsole::ShowHours(const std::optional<link::BoardInfo>& board, ConsoleClock::time_point now) {
    const ChatHours hours = ChatHoursOf(board && !board->listen.empty() ? board->hours : options.hours);
    const std::time_t clock = std::time(nullptr);
    std::tm local{};
    localtime_r(&clock, &local);
    core.SetHoursText(
        HoursNowText(hours, WeekMinute{(local.tm_wday + 6) % 7, local.tm_hour * 60 + local.tm_min}), now);
}

void SysopConsole::Scan(ConsoleClock::time_point now) {
    nextScan = now + kScanEvery;
    ReadBoard(now);
    DIR* folder = opendir(options.runFolder.c_str());
    if (folder == nullptr) return;
    std::vector<int> found;
    while (const dirent* entry = readdir(folder)) {
        if (const int node = NodeOfSocketName(entry->d_name)) found.push_back(node);
    }
    closedir(folder);
    std::sort(found.begin(), found.end());
    for (int node : found) {
        if (!links.contains(node)) Connect(node, now);
    }
}

void SysopConsole::Connect(int node, ConsoleClock::time_point now) {
    const std::string path = link::SocketPath(options.runFolder, node);
    const int fd = link::ConnectUnixSocket(path);
    if (fd < 0) return;
    // The sysop's keys go only to a node of this user, root or the run folder's owner (the board whose
    // folder it is), never to a socket someone else put here.
    link::PeerCredentials peer;
    struct stat folder {};
    const bool known = link::ReadPeerCredentials(fd, peer) && stat(options.runFolder.c_str(), &folder) == 0;
    if (!known || !link::NodeTrusted(peer.uid, geteuid(), folder.st_uid)) {
        close(fd);
        if (std::find(refused.begin(), refused.end(), path) == refused.end()) {
            refused.push_back(path);
            core.ShowNotice(
                "Not attaching to " + path + ": it belongs to user " + std::to_string(peer.uid) + ".", now);
        }
        return;
    }
    auto made = std::make_unique<NodeLink>();
    made->fd = fd;
    links[node] = std::move(made);
    core.NodeConnected(node, now);
}

// The slots, in this order: the keyboard, the screen's room while output waits, the folder's watch, the
// window's changes, then one a node (read while the screen has room; written while keys wait for it).
void SysopConsole::Want(io::Wants& wants) {
    wants.Watch(done ? -1 : options.inputFd, POLLIN);
    wants.Watch(terminal.Empty() ? -1 : options.outputFd, POLLOUT);
    wants.Watch(watchFd, POLLIN);
    signals.Want(wants);
    const short reading = terminal.Size() < kTerminalHeld ? short{POLLIN} : short{0};
    for (const auto& [node, link] : links)
        wants.Watch(link->fd, static_cast<short>(reading | link->backlog.Events()));
    const auto deadline = core.Deadline();
    wants.Due(deadline && *deadline < nextScan ? *deadline : nextScan);
}

void SysopConsole::Ready(std::span<const pollfd> got, io::Clock::time_point now) {
    bool rescan = now >= nextScan;
    if (got[1].revents != 0) WriteTerminal();
    if (got[0].revents != 0) ReadTerminal(now);
    if (got[2].revents != 0) {
        char events[4096];
        while (read(watchFd, events, sizeof events) > 0) {
        }
        rescan = true;
    }
    if (got[3].revents != 0) signals.Ready(got.subspan(3, 1), now);
    if (std::exchange(resized, false)) ReadWindow(now);
    // The links as Want listed them; one connected within this turn is read at the next.
    std::size_t slot = 4;
    for (auto& [node, link] : links) {
        if (slot >= got.size()) break;
        const pollfd& entry = got[slot++];
        if (entry.revents == 0 || entry.fd != link->fd || link->fd < 0) continue;
        if ((entry.revents & POLLOUT) != 0) SendOut(*link);
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadNode(node, *link, now);
    }
    SweepGone(now);
    if (rescan) Scan(now);
    if (const auto deadline = core.Deadline(); deadline && now >= *deadline) core.Tick(now);
    Flush(now);
}

void SysopConsole::ReadTerminal(ConsoleClock::time_point now) {
    char buffer[4096];
    const ssize_t got = read(options.inputFd, buffer, sizeof buffer);
    if (got > 0) {
        core.TerminalInput(std::string_view(buffer, static_cast<std::size_t>(got)), now);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        done = true;  // the terminal is gone
    }
}

void SysopConsole::ReadNode(int node, NodeLink& link, ConsoleClock::time_point now) {
    char buffer[kReadChunk];
    std::vector<link::Message> messages;
    for (;;) {
        const ssize_t got = recv(link.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) break;
        messages.clear();
        const bool good =
            link.decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), messages);
        for (const link::Message& message : messages) core.NodeMessage(node, message, now);
        if (!good) break;
    }
    close(link.fd);  // the node is gone, or it sent what no node sends
    link.fd = -1;
}

void SysopConsole::SendOut(NodeLink& link) {
    if (link.fd >= 0 && !link.backlog.SendToSocket(link.fd)) {
        close(link.fd);
        link.fd = -1;
    }
}

void SysopConsole::Flush(ConsoleClock::time_point now) {
    for (OutgoingFrame& frame : core.TakeFrames()) {
        auto found = links.find(frame.node);
        if (found == links.end() || found->second->fd < 0) continue;
        NodeLink& link = *found->second;
        if (!link.backlog.Fits(frame.bytes.size())) {
            close(link.fd);
            link.fd = -1;
            continue;
        }
        link.backlog.Append(frame.bytes);
        SendOut(link);
    }
    SweepGone(now);
    const std::string bytes = core.TakeTerminal();
    if (options.write) {
        if (!bytes.empty()) options.write(bytes);
        return;
    }
    terminal.Append(bytes);
    WriteTerminal();
}

void SysopConsole::Input(std::string_view bytes, ConsoleClock::time_point now) {
    core.TerminalInput(bytes, now);
    Flush(now);
}

void SysopConsole::SweepGone(ConsoleClock::time_point now) {
    for (auto link = links.begin(); link != links.end();) {
        if (link->second->fd >= 0) {
            ++link;
            continue;
        }
        const int node = link->first;
        link = links.erase(link);
        core.NodeGone(node, now);  // may send frames: Flush sweeps after them
    }
}

// What the terminal takes now; the rest waits for room. A terminal that is gone ends the console.
void SysopConsole::WriteTerminal() {
    if (!terminal.Send(options.outputFd)) {
        terminal.Clear();
        done = true;
    }
}

int RunSysopConsole(const SysopOptions& options) {
    // The stop signals are the loop's (the console's own source): the terminal is given back as the
    // loop ends.
    RawTerminal raw(options.inputFd, options.outputFd, TerminalScreen{kTakeScreen, kGiveScreen}, false);
    // The console writes to its terminal without waiting, on a descriptor of its own.
    SysopOptions own = options;
    const int writes = OpenForWritesWithoutWaiting(options.outputFd);
    if (writes >= 0) own.outputFd = writes;
    SysopConsole console(own);
    io::Loop loop;
    loop.Add(console);
    int code = 0;
    // The console always has a deadline (the next look at the folder at the latest).
    while (!console.Done()) {
        if (loop.Turn(kScanEvery) < 0) {
            code = 1;
            break;
        }
    }
    // What the terminal still owes goes before the screen is given back.
    if (!console.TerminalQueue().Empty()) WriteAll(own.outputFd, console.TerminalQueue().Pending());
    loop.Remove(console);
    if (writes >= 0) close(writes);
    return console.StoppedBy() != 0 ? 128 + console.StoppedBy() : code;
}

}  // namespace frundak::console::sysop
