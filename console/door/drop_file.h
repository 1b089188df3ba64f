// What a board tells a door about the call, read from the drop file it wrote: BBSDEV.DRP, DOOR32.SYS,
// DOOR.SYS (52 lines, or the older 31) and DORINFOx.DEF. Each parser takes the file's bytes and gives
// the values the door uses; a file too short for its format, or without a caller's name, is an error,
// never a guess.
//
// Time left comes in minutes, seconds or nonsense: seconds are preferred where a format has them,
// everything is clamped at 546 minutes (32760 seconds, what 16-bit door kits can hold), and 0, a
// negative or an unreadable value means unknown. Sans-I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/dos_screen.h"

namespace frundak::console {

enum class DropFormat { Bbsdev, Door32, DoorSys, Dorinfo };
enum class Emulation { Unknown, Ascii, Ansi, Avatar, Rip };
// What the file says the caller's line is. Telnet is DOOR32's "2"; Stdio and Socket are BBSDEV's.
enum class CommType { Unknown, Local, Serial, Telnet, Stdio, Socket };

inline constexpr int kMaxMinutesLeft = 546;
inline constexpr int kMaxSecondsLeft = kMaxMinutesLeft * 60;

struct DropFile {
    DropFormat format = DropFormat::Door32;
    std::string callerName;  // code page 437: the alias where the format has one, else the real name
    std::optional<int> node;
    std::optional<int> secondsLeft;  // empty: unknown
    Emulation emulation = Emulation::Unknown;
    std::optional<int> screenRows;
    std::optional<int> screenColumns;
    CommType commType = CommType::Unknown;
    std::optional<int> commHandle;   // DOOR32 line 2, BBSDEV's socket; empty when none or not a descriptor
    std::string bbsSoftware;         // DOOR32 line 4, BBSDEV line 14 (code page 437)
    std::string bbsName;             // DORINFO line 1, BBSDEV line 15 (code page 437)
    std::optional<Charset> charset;  // BBSDEV line 12, when it names code page 437 or UTF-8
};

struct DropParse {
    std::optional<DropFile> file;
    std::string error;  // names the line and what was expected; empty when file is set
};

DropParse ParseDoor32Sys(std::string_view text);
DropParse ParseDoorSys(std::string_view text);
// nameLetter is the x of DORINFOx.DEF: 1..9 are nodes 1..9, 0 node 10, A..Z nodes 11..36.
DropParse ParseDorinfo(std::string_view text, char nameLetter);
// now: seconds since 1970, to turn the logoff time into time left.
DropParse ParseBbsdevDrp(std::string_view text, int64_t now);

// The file name a format is known by (DORINFO for node 1).
const char* DropFormatName(DropFormat format);

}  // namespace frundak::console
