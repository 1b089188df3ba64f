// Whether the caller's stream carries telnet. A board that hands over the caller's own telnet socket
// (Magicka, Talisman, WWIV's "none") leaves the telnet line to the door; Synchronet's socket doors and
// every stdio, pty or connect-back door get a stream the board has already decoded, where the door
// must not escape IAC a second time. The rule, in order (the README tables it):
//   1. --telnet on or off decides.
//   2. Standard I/O or a connection the door opened (--connect): no telnet.
//   3. An inherited socket under Synchronet (SBBSNODE or SBBSCTRL set, or a BBS software name that
//      starts with "Synchronet" in DOOR32 line 4 or BBSDEV line 14): no telnet.
//   4. An inherited socket the drop file calls local (DOOR32 line 1 = 0, BBSDEV "local"): no telnet.
//   5. Any other inherited socket: telnet.
#pragma once

#include "door/caller_connection.h"
#include "door/door_arguments.h"
#include "door/door_environment.h"
#include "door/drop_file.h"

namespace frundak::console {

struct TelnetFacts {
    ConnectionKind connection = ConnectionKind::Stdio;
    CommType commType = CommType::Unknown;  // from the drop file
    std::string bbsSoftware;                // from the drop file
    bool underSynchronet = false;           // from the environment
};

// drop may be null.
TelnetFacts GatherTelnetFacts(const CallerConnection& connection, const DropFile* drop,
                              const DoorEnvironment& environment);

bool UseTelnet(TelnetMode mode, const TelnetFacts& facts);

// Whether a stream without telnet reaches a telnet client unescaped all the same: WWIV pumps a chain's
// pty to the caller's telnet connection as it is (binary or not), so a 0xFF the door writes is read as
// IAC. Other boards escape it themselves, or give the door the caller's own socket.
bool PassedOnUnescaped(bool telnet, const TelnetFacts& facts);

}  // namespace frundak::console
