// The board's line in the host log as it starts: what it runs with, and every setting a sysop looks for
// when callers say something is off: the ways in (telnet, SSH, web) and whether systemd passed their
// sockets, the web proxy, the chat hours and the transcripts.
#pragma once

#include <map>
#include <string>

namespace frundak::console {

struct BoardStart {
    std::string pluginFile;
    std::string configFolder;
    std::string telnet;         // ADDR:PORT
    bool telnetPassed = false;  // the socket came from systemd
    std::string ssh;            // ADDR:PORT; empty: no SSH
    bool sshPassed = false;
    bool sshLegacy = false;
    std::string web;  // ADDR:PORT; empty: no web side
    bool webPassed = false;
    std::string webProxy;  // empty: none
    int nodes = 0;
    std::map<std::string, std::string> hours;  // daily, monday..sunday -> ranges; none: always
    bool transcripts = false;
};

// "Board started with PLUGIN and CONFIG on ADDR:PORT, SSH off, web off, 4 nodes; sockets opened by the
// board; chat hours: always; transcripts off". Telnet's address comes right after "on" and before a
// comma, where the scripts that read the log have always found it.
std::string BoardStartLine(const BoardStart& start);

}  // namespace frundak::console
