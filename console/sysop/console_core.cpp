#include "sysop/console_core.h"

#include <algorithm>
#include <utility>

namespace frundak::console::sysop {
namespace {

constexpr char kClear[] = "\x1b[r\x1b[0m\x1b[2J\x1b[H";
constexpr char kBell[] = "\x07";
constexpr char kNoticeRow[] = "\x1b[25;1H\x1b[0;30;47m\x1b[2K ";
constexpr char kStatusRowStart[] = "\x1b[25;1H\x1b[0;30;46m";  // the node's status line colours
constexpr char kReadOnlyNotice[] =
    "Read-only: another console has the keyboard. Ctrl-] goes back to the list.";
constexpr char kBackToList[] = "  (Ctrl-] for the list)";
constexpr std::size_t kMaxTyped = 4;
constexpr std::size_t kNoticeColumns = link::kScreenColumns - 2;

constexpr uint16_t kEnter = 13;
constexpr uint16_t kBackspace = 8;
constexpr uint16_t kEscape = 27;
constexpr uint16_t kCtrlC = 3;

constexpr std::string_view kAvailabilityNames[] = {"sysop: by the hours", "sysop: available now",
                                                   "sysop: away"};

long long Second(ConsoleClock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string NodeText(int node) { return "Node " + std::to_string(node); }

}  // namespace

ConsoleCore::ConsoleCore(int attachNode, bool followPages, bool followNewCalls, std::string bannerText)
    : startNode(attachNode),
      follow(followPages),
      followCalls(followNewCalls),
      banner(std::move(bannerText)) {}

void ConsoleCore::Start(ConsoleClock::time_point now) {
    started = true;
    if (startNode == 0) return ShowList(now);
    if (nodes.contains(startNode)) return Attach(startNode, now);
    SetNotice(NodeText(startNode) + " is not running.", now);
    ShowList(now);
}

void ConsoleCore::NodeConnected(int node, ConsoleClock::time_point now) {
    NodeEntry& entry = nodes[node];
    entry.node = node;
    if (availability != link::Availability::ByTheHours) Send(node, link::SysopAvailability{availability});
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::NodeGone(int node, ConsoleClock::time_point now) {
    if (nodes.erase(node) == 0) return;
    if (node == pageNotice) EndPageNotice();
    if (attached == node) {
        attached = 0;
        screen.reset();
        SetNotice(NodeText(node) + " has ended.", now);
    }
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::NodeMessage(int node, const link::Message& message, ConsoleClock::time_point now) {
    auto found = nodes.find(node);
    if (found == nodes.end()) return;
    NodeEntry& entry = found->second;
    if (const auto* hello = std::get_if<link::Hello>(&message)) return OnHello(entry, *hello, now);
    if (const auto* change = std::get_if<link::StateChange>(&message)) return OnState(entry, *change, now);
    if (node != attached) return;  // the rest is for an attached console only
    if (const auto* paint = std::get_if<link::Screen>(&message)) return OnScreen(*paint);
    if (const auto* output = std::get_if<link::Output>(&message)) return OnOutput(*output);
    if (const auto* keyboard = std::get_if<link::Keyboard>(&message)) {
        readOnly = !keyboard->held;
        return DrawBottomRow();
    }
    if (const auto* tone = std::get_if<link::Tone>(&message)) {
        if (tone->hz != 0) Ring();
        return;
    }
    if (std::holds_alternative<link::Bell>(message)) Ring();
    // A page on another node keeps the bottom row: it matters more than the node's word to this console.
    if (const auto* said = std::get_if<link::Notice>(&message)) {
        if (pageNotice == 0) ShowNotice(said->text, now, false);
        return;
    }
    if (const auto* row = std::get_if<link::StatusRow>(&message)) {
        statusRow = row->text;
        bottomNoticeShown = true;  // whatever the row shows now is redrawn
        DrawBottomRow();
    }
}

void ConsoleCore::OnHello(NodeEntry& entry, const link::Hello& hello, ConsoleClock::time_point now) {
    const bool wasPaging = entry.greeted && entry.state == link::NodeState::Paging;
    const bool hadCaller = entry.greeted && entry.hasCaller;
    ApplyHello(entry, hello, now);
    if (!wasPaging && entry.state == link::NodeState::Paging) return OnPage(entry, now);
    if (entry.node == pageNotice && entry.state != link::NodeState::Paging) EndPageNotice();
    if (followCalls && started && attached == 0 && !hadCaller && entry.hasCaller)
        return Attach(entry.node, now);
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::OnState(NodeEntry& entry, const link::StateChange& change, ConsoleClock::time_point now) {
    const bool wasPaging = entry.state == link::NodeState::Paging;
    entry.state = change.state;
    entry.reason = change.reason;
    if (!wasPaging && entry.state == link::NodeState::Paging) return OnPage(entry, now);
    if (entry.node == pageNotice && entry.state != link::NodeState::Paging) EndPageNotice();
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::Ring() {
    terminal += kBell;
    ++bells;
}

void ConsoleCore::OnPage(const NodeEntry& entry, ConsoleClock::time_point now) {
    Ring();
    if (attached == entry.node) return;  // the sysop sees the prompt already
    std::string text =
        NodeText(entry.node) + " pages: " + (entry.callerName.empty() ? "?" : entry.callerName);
    if (!entry.reason.empty()) text += ": " + entry.reason;
    if (attached != 0) {
        // A node only at its menu is left for the page, as the list would; any other keeps the sysop,
        // and the notice stays over whatever it draws until the page ends or the sysop goes to the list.
        const auto current = nodes.find(attached);
        if (follow && current != nodes.end() && current->second.state == link::NodeState::Menu) {
            Send(attached, link::Detach{});
            return Attach(entry.node, now);
        }
        SetNotice(text.substr(0, kNoticeColumns - std::size(kBackToList) + 1) + kBackToList, now);
        noticeEnds.reset();
        pageNotice = entry.node;
        return DrawBottomRow();
    }
    if (!started) return;
    if (follow) return Attach(entry.node, now);
    SetNotice(text, now);
    ShowList(now);
}

void ConsoleCore::OnScreen(const link::Screen& paint) {
    screen = std::make_unique<link::SysopScreen>();
    screen->FeedTerminal(paint.terminalBytes);
    terminal += paint.terminalBytes;
    painted = true;
    bottomNoticeShown = false;
    DrawBottomRow();
}

void ConsoleCore::OnOutput(const link::Output& output) {
    if (!screen) return;
    screen->Feed(output.dosBytes, &terminal);
    if (screen->TakeBottomRowWritten() && bottomNoticeShown) DrawBottomRow();  // the output wrote over it
}

void ConsoleCore::TerminalInput(std::string_view bytes, ConsoleClock::time_point now) {
    std::vector<DecodedKey> keys;
    for (unsigned char byte : bytes) {
        decoder.Feed(byte, now, keys);
        OnKeys(keys, now);
        keys.clear();
    }
}

// Each key goes where the console is at the moment it is taken: a key that attaches sends the next on.
void ConsoleCore::OnKeys(const std::vector<DecodedKey>& keys, ConsoleClock::time_point now) {
    for (const DecodedKey& key : keys) {
        if (attached != 0) {
            OnAttachedKey(key, now);
        } else {
            OnListKey(key, now);
        }
    }
}

void ConsoleCore::OnAttachedKey(const DecodedKey& key, ConsoleClock::time_point now) {
    if (key.kind == DecodedKey::Kind::CursorReport) return;
    if (key.kind == DecodedKey::Kind::Character && key.code == kDetachKey) return Detach(now);
    if (!readOnly) Send(attached, link::Key{key.code});
}

void ConsoleCore::OnListKey(const DecodedKey& key, ConsoleClock::time_point now) {
    if (key.kind != DecodedKey::Kind::Character) return;
    const uint16_t code = key.code;
    if (code >= '0' && code <= '9') {
        if (typed.size() < kMaxTyped) typed += static_cast<char>(code);
        if (TypedIsUnique()) return Attach(std::stoi(typed), now);
    } else if (code == kEnter && !typed.empty()) {
        return Attach(std::stoi(typed), now);
    } else if (code == kBackspace && !typed.empty()) {
        typed.pop_back();
    } else if (code == kEscape) {
        typed.clear();
    } else if (code == 'q' || code == 'Q' || code == kCtrlC) {
        quit = true;
        return;
    } else if (code == 'h' || code == 'H') {
        return TurnAvailability(now);
    } else {
        return;
    }
    ShowList(now);
}

// The digits typed name a node, and no other node's number goes on from them.
bool ConsoleCore::TypedIsUnique() const {
    if (!nodes.contains(std::stoi(typed))) return false;
    return std::none_of(nodes.begin(), nodes.end(), [&](const auto& item) {
        const std::string number = std::to_string(item.first);
        return number.size() > typed.size() && number.starts_with(typed);
    });
}

void ConsoleCore::TurnAvailability(ConsoleClock::time_point now) {
    availability = static_cast<link::Availability>((static_cast<int>(availability) + 1) % 3);
    for (const auto& item : nodes) Send(item.first, link::SysopAvailability{availability});
    ShowList(now);
}

void ConsoleCore::SetBanner(std::string text, ConsoleClock::time_point now) {
    if (text == banner) return;
    banner = std::move(text);
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::SetEmptyText(std::string text) { emptyText = std::move(text); }

void ConsoleCore::SetSkipped(std::vector<link::SkippedNode> passedOver, ConsoleClock::time_point now) {
    if (passedOver == skipped) return;
    skipped = std::move(passedOver);
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::SetRecentPages(std::vector<RecentPage> pages, ConsoleClock::time_point now) {
    if (pages == recentPages) return;
    recentPages = std::move(pages);
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::SetHoursText(std::string text, ConsoleClock::time_point now) {
    if (text == hoursText) return;
    hoursText = std::move(text);
    if (started && attached == 0) ShowList(now);
}

void ConsoleCore::SetWindow(int windowRows, int windowColumns, ConsoleClock::time_point now) {
    rows = windowRows;
    columns = windowColumns;
    // A notice that the window was too small is stale once the window changed: the list's warning says
    // what it is now.
    if (notice.starts_with(WindowTooSmall(0, 0).substr(0, 10))) {
        notice.clear();
        noticeEnds.reset();
    }
    if (!started) return;
    if (attached == 0) return ShowList(now);
    if (const std::string small = WindowTooSmall(rows, columns); !small.empty()) {
        Detach(now);
        return ShowNotice(small, now);
    }
    if (!screen) return;
    terminal += kClear + screen->Paint();
    bottomNoticeShown = true;  // the row is drawn anew, whatever stood there
    DrawBottomRow();
}

void ConsoleCore::Attach(int node, ConsoleClock::time_point now) {
    typed.clear();
    if (!nodes.contains(node)) {
        SetNotice(NodeText(node) + " is not running.", now);
        return ShowList(now);
    }
    // A node's screen is 80 x 25: in a smaller window its bottom rows would be lost without a word.
    if (const std::string small = WindowTooSmall(rows, columns); !small.empty()) {
        if (attached != 0) Detach(now);
        SetNotice(small + " " + NodeText(node) + " is not attached.", now);
        return ShowList(now);
    }
    attached = node;
    readOnly = false;
    painted = false;
    bottomNoticeShown = false;
    statusRow.clear();
    notice.clear();
    noticeEnds.reset();
    pageNotice = 0;
    screen.reset();
    terminal += kClear;
    Send(node, link::Attach{});
}

void ConsoleCore::Detach(ConsoleClock::time_point now) {
    Send(attached, link::Detach{});
    attached = 0;
    pageNotice = 0;
    readOnly = false;
    screen.reset();
    notice.clear();
    noticeEnds.reset();
    ShowList(now);
}

void ConsoleCore::Tick(ConsoleClock::time_point now) {
    std::vector<DecodedKey> keys;
    decoder.Tick(now, keys);
    OnKeys(keys, now);
    if (noticeEnds && now >= *noticeEnds) {
        notice.clear();
        noticeEnds.reset();
        if (attached != 0) {
            DrawBottomRow();
        } else if (started) {
            ShowList(now);
        }
    }
    if (started && attached == 0 && Second(now) != listSecond &&
        std::any_of(nodes.begin(), nodes.end(), [](const auto& item) { return item.second.hasCaller; })) {
        ShowList(now);  // the time online goes on
    }
}

std::optional<ConsoleClock::time_point> ConsoleCore::Deadline() const {
    std::optional<ConsoleClock::time_point> next = decoder.Deadline();
    auto consider = [&next](ConsoleClock::time_point when) {
        if (!next || when < *next) next = when;
    };
    if (noticeEnds) consider(*noticeEnds);
    if (started && attached == 0 &&
        std::any_of(nodes.begin(), nodes.end(), [](const auto& item) { return item.second.hasCaller; })) {
        consider(ConsoleClock::time_point(std::chrono::seconds(listSecond + 1)));
    }
    return next;
}

void ConsoleCore::ShowList(ConsoleClock::time_point now) {
    std::vector<NodeEntry> shown;
    for (const auto& item : nodes) shown.push_back(item.second);
    const std::string small = WindowTooSmall(rows, columns);
    std::string status(kAvailabilityNames[static_cast<std::size_t>(availability)]);
    if (!hoursText.empty()) status += ", " + hoursText;
    const ListFrame frame{banner, status, emptyText, small, skipped, recentPages, rows, columns};
    terminal += RenderNodeList(shown, now, typed, notice, frame);
    listSecond = Second(now);
}

void ConsoleCore::ShowNotice(std::string text, ConsoleClock::time_point now, bool lasting) {
    SetNotice(std::move(text), now);
    if (lasting) noticeEnds.reset();
    if (attached != 0) return DrawBottomRow();
    if (started) ShowList(now);
}

void ConsoleCore::SetNotice(std::string text, ConsoleClock::time_point now) {
    notice = std::move(text);
    noticeEnds = now + kNoticeTime;
    pageNotice = 0;
}

void ConsoleCore::EndPageNotice() {
    pageNotice = 0;
    notice.clear();
    noticeEnds.reset();
    DrawBottomRow();
}

std::string ConsoleCore::BottomNotice() const {
    if (!notice.empty()) return notice;
    return readOnly ? kReadOnlyNotice : "";
}

// The notice over the node's bottom row, else the node's status line, or the row itself back once
// nothing is to be said.
void ConsoleCore::DrawBottomRow() {
    if (attached == 0 || !painted || !screen) return;
    const std::string text = BottomNotice();
    if (!text.empty()) {
        terminal += kNoticeRow + ShowText(text, kNoticeColumns) + screen->CursorAndPen();
        bottomNoticeShown = true;
    } else if (!statusRow.empty()) {
        terminal += kStatusRowStart + ShowText(statusRow, link::kScreenColumns) + screen->CursorAndPen();
        bottomNoticeShown = true;
    } else if (bottomNoticeShown) {
        terminal += screen->PaintRow(link::kScreenRows);
        bottomNoticeShown = false;
    }
}

void ConsoleCore::Send(int node, const link::Message& message) {
    frames.push_back(OutgoingFrame{node, link::EncodeFrame(message)});
}

std::string ConsoleCore::TakeTerminal() { return std::exchange(terminal, {}); }

std::vector<OutgoingFrame> ConsoleCore::TakeFrames() { return std::exchange(frames, {}); }

}  // namespace frundak::console::sysop
