// board.txt in the run folder: what a board tells the consoles that watch its folder, so that a
// console can say which board it watches. One "key value" a line; the board writes it as it starts
// and removes it as it ends: where its callers connect, on each way in, its data folder (where the
// pages are kept) and its chat hours; and, rewritten as they change, the node numbers it passes over
// because something else holds their sockets, and why callers are turned away while they are.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace frundak::console::link {

inline constexpr char kBoardInfoFile[] = "board.txt";

// A node number the board does not start a node as, and what holds its socket path.
struct SkippedNode {
    int node = 0;
    std::string why;  // one line
    bool operator==(const SkippedNode&) const = default;
};

struct BoardInfo {
    std::string listen;                // ADDR:PORT where telnet callers connect
    std::string ssh;                   // ADDR:PORT of SSH callers; empty: none
    std::string web;                   // ADDR:PORT of web callers; empty: none
    std::vector<SkippedNode> skipped;  // by node number
    std::string dataFolder;            // empty: not said (an older board)
    // The chat hours as the board was given them: daily, monday..sunday -> "HH:MM-HH:MM, ..."; none:
    // always.
    std::map<std::string, std::string> hours;
    std::string fault;   // why new callers are turned away just now (one line); empty: none
    std::string notice;  // the latest word for the sysop (one line: a sysop login locked out); empty: none
};

// Where the board's callers connect, in the words of both kinds of console: telnet's address, with
// the command to call it when telnet is the only way in, else "(telnet)" and the SSH and web ports
// after it (their address too where it is not telnet's): "127.0.0.1:2323 (telnet), ssh :2222, web
// :8080".
std::string WaysInText(const BoardInfo& board);

// Written whole or not at all (a new file renamed over the old); false when it cannot be.
bool WriteBoardInfo(const std::string& runFolder, const BoardInfo& info);
void RemoveBoardInfo(const std::string& runFolder);
// Nothing when no board wrote one (or it is no small regular file).
std::optional<BoardInfo> ReadBoardInfo(const std::string& runFolder);

}  // namespace frundak::console::link
