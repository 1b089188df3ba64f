// The sysop console's state machine: the node list, attaching to a node, its keyboard, the page alerts.
// Events come in (a node connected, a node's message, a node gone, the terminal's bytes, the clock) and
// what results goes out: bytes for the terminal and frames for the nodes.
//
// At the list, a node's number attaches (at once when no other node's number begins with the digits
// typed, else with Enter); H turns the sysop's availability over (by the chat hours, available now,
// away), which every node hears; Q or Ctrl-C quits. Attached, the present screen the node sends is painted
// and every key, decoded into a PC code, goes to the node; Ctrl-] detaches. A read-only attach says so
// on the bottom row. A node that starts paging rings every console at the list, which also shows the
// caller and the reason and, when it follows pages, attaches to it; so does one attached to a node at
// its menu. A console attached elsewhere rings and shows a notice on the bottom row, over whatever the
// node draws there, until the page ends or the sysop goes back to the list. Tones and bells of the attached
// node ring the bell.
//
// Sans-I/O: the time comes with each event.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/key_decoder.h"
#include "link/frames.h"
#include "link/sysop_screen.h"
#include "link_socket/board_info.h"
#include "sysop/node_list.h"

namespace frundak::console::sysop {

inline constexpr uint16_t kDetachKey = 0x1D;  // Ctrl-], as telnet has it
inline constexpr std::chrono::seconds kNoticeTime{10};

struct OutgoingFrame {
    int node;
    std::string bytes;
};

class ConsoleCore {
public:
    // attachNode: a node to attach to at the start (0: none); follow: attach to a node that pages;
    // followCalls: attach, from the list, to a node whose caller has just come; banner: a line for the
    // list, under its title.
    explicit ConsoleCore(int attachNode = 0, bool follow = true, bool followCalls = false,
                         std::string banner = {});

    // Draws the first screen, once the nodes running at the start are connected.
    void Start(ConsoleClock::time_point now);
    void NodeConnected(int node, ConsoleClock::time_point now);
    void NodeMessage(int node, const link::Message& message, ConsoleClock::time_point now);
    void NodeGone(int node, ConsoleClock::time_point now);
    void TerminalInput(std::string_view bytes, ConsoleClock::time_point now);
    void Tick(ConsoleClock::time_point now);
    // A line for the sysop (code page 437): on the list's bottom row, or over the node's for a while
    // (lasting: until the sysop types or attaches).
    void ShowNotice(std::string text, ConsoleClock::time_point now, bool lasting = false);
    // Which board the list says it watches (the banner under the title), and what it says with no node.
    void SetBanner(std::string text, ConsoleClock::time_point now);
    void SetEmptyText(std::string text);
    // The node numbers the board passes over, listed under the nodes.
    void SetSkipped(std::vector<link::SkippedNode> passedOver, ConsoleClock::time_point now);
    // The board's last pages, newest first, listed under the nodes.
    void SetRecentPages(std::vector<RecentPage> pages, ConsoleClock::time_point now);
    // What the chat hours are now, for the title beside the sysop's availability ("now outside
    // 18:00-23:00"); empty: the board has no hours.
    void SetHoursText(std::string text, ConsoleClock::time_point now);
    // The terminal's size, at the start and on every change: drawn again to fit; below 80 x 25 the
    // list says so and no node is attached (one attached goes back to the list).
    void SetWindow(int rows, int columns, ConsoleClock::time_point now);
    link::Availability Availability() const { return availability; }
    // When Tick has something to do (a lone ESC, a notice running out, the list's clock), if ever.
    std::optional<ConsoleClock::time_point> Deadline() const;

    std::string TakeTerminal();
    std::vector<OutgoingFrame> TakeFrames();
    bool Quit() const { return quit; }

    int AttachedNode() const { return attached; }  // 0 at the list
    bool ReadOnly() const { return readOnly; }
    const std::map<int, NodeEntry>& Nodes() const { return nodes; }
    const std::vector<RecentPage>& RecentPages() const { return recentPages; }
    const std::string& HoursText() const { return hoursText; }
    uint64_t Bells() const { return bells; }  // every bell rung so far (a page, a tone, the node's bell)

private:
    void OnKeys(const std::vector<DecodedKey>& keys, ConsoleClock::time_point now);
    void OnListKey(const DecodedKey& key, ConsoleClock::time_point now);
    void OnAttachedKey(const DecodedKey& key, ConsoleClock::time_point now);
    void OnHello(NodeEntry& entry, const link::Hello& hello, ConsoleClock::time_point now);
    void OnState(NodeEntry& entry, const link::StateChange& change, ConsoleClock::time_point now);
    void OnPage(const NodeEntry& entry, ConsoleClock::time_point now);
    void Ring();
    void OnScreen(const link::Screen& screen);
    void OnOutput(const link::Output& output);
    void Attach(int node, ConsoleClock::time_point now);
    void Detach(ConsoleClock::time_point now);
    void ShowList(ConsoleClock::time_point now);
    void SetNotice(std::string text, ConsoleClock::time_point now);
    void EndPageNotice();
    void DrawBottomRow();
    std::string BottomNotice() const;
    bool TypedIsUnique() const;
    void Send(int node, const link::Message& message);
    void TurnAvailability(ConsoleClock::time_point now);

    int startNode;
    bool follow;
    bool followCalls;
    std::string banner;
    std::string emptyText;
    std::vector<link::SkippedNode> skipped;
    std::vector<RecentPage> recentPages;
    uint64_t bells = 0;
    std::string hoursText;
    link::Availability availability = link::Availability::ByTheHours;
    int rows = link::kScreenRows;
    int columns = link::kScreenColumns;
    bool started = false;
    bool quit = false;
    std::map<int, NodeEntry> nodes;
    KeyDecoder decoder{kLocalEscTimeout, true};
    std::string terminal;
    std::vector<OutgoingFrame> frames;

    // At the list.
    std::string typed;
    std::string notice;  // code page 437
    std::optional<ConsoleClock::time_point> noticeEnds;
    long long listSecond = -1;  // the clock second the list was last drawn in

    // Attached.
    int attached = 0;
    bool readOnly = false;
    bool painted = false;  // the node's present screen has come
    std::unique_ptr<link::SysopScreen> screen;
    bool bottomNoticeShown = false;
    int pageNotice = 0;     // the node whose page the notice tells, shown until that page ends
    std::string statusRow;  // the node's status line, code page 437; empty while hidden
};

}  // namespace frundak::console::sysop
