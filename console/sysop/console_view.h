// What a console shows, as values, for a console that draws some of it itself: the sysop's page in a
// browser lists the nodes and the last pages in its own way (a phone held upright has no room for the
// list screen), rings for a page and knows which node it is attached to. The console's state machine
// stays the one it is; this reads it after each event and says what changed, as the JSON messages the
// page takes (docs/sysop-page.md): "nodes", "attached", "list", "page", "pageEnded", "bell".
//
// Sans-I/O: the core and the time in, JSON texts out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sysop/console_core.h"

namespace frundak::console::sysop {

class ConsoleView {
public:
    // The messages since the last call, in the order the page should take them; each a JSON object.
    std::vector<std::string> Take(const ConsoleCore& core, ConsoleClock::time_point now);

private:
    bool first = true;
    std::string listSeen;  // the "nodes" message last sent, without the online times
    int attachedSeen = 0;
    bool readOnlySeen = false;
    std::map<int, std::string> pagingSeen;  // node -> its caller and reason, as last told
    uint64_t bellsSeen = 0;
};

// How the caller came, from the address the node gives ("127.0.0.1 (ssh)", "... door under X"):
// "telnet", "ssh", "web" or "door".
std::string WayOf(const NodeEntry& entry);

}  // namespace frundak::console::sysop
