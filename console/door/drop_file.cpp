#include "door/drop_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <initializer_list>
#include <vector>

#include "door/drop_text.h"

namespace frundak::console {
namespace {

using Lines = std::vector<std::string_view>;

constexpr int kMaxScreenRows = 255;

// Line n (1-based) of the file, or an empty line past its end.
std::string_view Line(const Lines& lines, std::size_t n) { return n <= lines.size() ? lines[n - 1] : ""; }

DropParse Fail(const char* format, const std::string& what) {
    return {std::nullopt, std::string(format) + ": " + what};
}

std::string TooShort(const Lines& lines, std::size_t expected) {
    return std::to_string(lines.size()) + " lines, expected " + std::to_string(expected);
}

std::optional<int> SecondsFromMinutes(std::string_view text) {
    const auto minutes = ParseDropNumber(text);
    if (!minutes || *minutes <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(*minutes, kMaxMinutesLeft) * 60);
}

std::optional<int> Seconds(std::string_view text) {
    const auto seconds = ParseDropNumber(text);
    if (!seconds || *seconds <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(*seconds, kMaxSecondsLeft));
}

std::optional<int> InRange(std::string_view text, long long low, long long high) {
    const auto value = ParseDropNumber(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<int>(*value);
}

// "COM0:" or "0" is the local console; any other port a serial line.
CommType FromComPort(std::string_view text) {
    text = TrimBlanks(text);
    if (StartsWithIgnoringCase(text, "COM")) text.remove_prefix(3);
    if (!text.empty() && text.back() == ':') text.remove_suffix(1);
    const auto port = ParseDropNumber(text);
    if (!port) return CommType::Unknown;
    return *port == 0 ? CommType::Local : CommType::Serial;
}

// The first of the name lines (1-based) that holds control bytes, with the error naming it; empty when
// every one is clean.
std::string ControlBytesIn(const Lines& lines, std::initializer_list<std::size_t> nameLines) {
    for (const std::size_t n : nameLines) {
        if (HoldsControlBytes(Line(lines, n)))
            return "line " + std::to_string(n) + ": control bytes in the caller's name";
    }
    return {};
}

DropParse Finish(DropFile file, const char* format, const char* nameLines) {
    if (file.callerName.empty()) return Fail(format, std::string("no caller's name in ") + nameLines);
    return {std::move(file), {}};
}

}  // namespace

DropParse ParseDoor32Sys(std::string_view text) {
    const Lines lines = SplitDropLines(text);
    if (lines.size() < 11) return Fail("DOOR32.SYS", TooShort(lines, 11));
    if (std::string error = ControlBytesIn(lines, {6, 7}); !error.empty()) return Fail("DOOR32.SYS", error);
    DropFile file;
    file.format = DropFormat::Door32;
    const auto comm = ParseDropNumber(lines[0]);
    file.commType = !comm        ? CommType::Unknown
                    : *comm == 0 ? CommType::Local
                    : *comm == 1 ? CommType::Serial
                    : *comm == 2 ? CommType::Telnet
                                 : CommType::Unknown;
    file.commHandle = InRange(lines[1], 0, INT_MAX);  // boards write -1, or -1 as an unsigned number
    file.bbsSoftware = DropNameToCp437(lines[3]);
    file.callerName = DropNameToCp437(lines[6]);
    if (file.callerName.empty()) file.callerName = DropNameToCp437(lines[5]);
    // WWIV writes its seconds into the minutes line.
    file.secondsLeft =
        StartsWithIgnoringCase(file.bbsSoftware, "WWIV") ? Seconds(lines[8]) : SecondsFromMinutes(lines[8]);
    const auto emulation = ParseDropNumber(lines[9]);
    file.emulation = !emulation                           ? Emulation::Unknown
                     : *emulation == 0                    ? Emulation::Ascii
                     : *emulation == 1 || *emulation == 4 ? Emulation::Ansi  // 4: "max graphics"
                     : *emulation == 2                    ? Emulation::Avatar
                     : *emulation == 3                    ? Emulation::Rip
                                                          : Emulation::Unknown;
    file.node = InRange(lines[10], 1, 65535);
    return Finish(std::move(file), "DOOR32.SYS", "line 7 or 6");
}

DropParse ParseDoorSys(std::string_view text) {
    const Lines lines = SplitDropLines(text);
    if (lines.size() < 31) return Fail("DOOR.SYS", TooShort(lines, 52) + " (or 31)");
    if (std::string error = ControlBytesIn(lines, {10, 36}); !error.empty()) return Fail("DOOR.SYS", error);
    DropFile file;
    file.format = DropFormat::DoorSys;
    file.commType = FromComPort(lines[0]);
    file.node = InRange(lines[3], 1, 65535);
    file.callerName = DropNameToCp437(Line(lines, 36));
    if (file.callerName.empty()) file.callerName = DropNameToCp437(lines[9]);
    file.secondsLeft = Seconds(lines[17]);
    if (!file.secondsLeft) file.secondsLeft = SecondsFromMinutes(lines[18]);
    const std::string_view graphics = TrimBlanks(lines[19]);
    file.emulation = EqualsIgnoringCase(graphics, "GR") ? Emulation::Ansi
                     : EqualsIgnoringCase(graphics, "NG") || EqualsIgnoringCase(graphics, "7E")
                         ? Emulation::Ascii
                     : EqualsIgnoringCase(graphics, "RIP") ? Emulation::Rip
                                                           : Emulation::Unknown;
    file.screenRows = InRange(lines[20], 1, kMaxScreenRows);
    return Finish(std::move(file), "DOOR.SYS", "line 36 or 10");
}

DropParse ParseDorinfo(std::string_view text, char nameLetter) {
    const Lines lines = SplitDropLines(text);
    if (lines.size() < 12) return Fail("DORINFO", TooShort(lines, 13));
    if (std::string error = ControlBytesIn(lines, {7, 8}); !error.empty()) return Fail("DORINFO", error);
    DropFile file;
    file.format = DropFormat::Dorinfo;
    file.bbsName = DropNameToCp437(lines[0]);
    file.commType = FromComPort(lines[3]);
    const std::string first = DropNameToCp437(lines[6]);
    const std::string last = DropNameToCp437(lines[7]);
    // Some boards (ENiGMA) write their one user name into both halves: it is shown once.
    file.callerName = first.empty() || last.empty() ? first + last
                      : first == last               ? first
                                                    : first + " " + last;
    // 0 no graphics, 1 ANSI; RBBS writes 2 for ANSI colour where RemoteAccess means Avatar, which
    // terminals of that kind show with ANSI too.
    const auto graphics = ParseDropNumber(lines[9]);
    file.emulation = !graphics ? Emulation::Unknown : *graphics == 0 ? Emulation::Ascii : Emulation::Ansi;
    file.secondsLeft = SecondsFromMinutes(lines[11]);
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(nameLetter)));
    if (letter >= '1' && letter <= '9') file.node = letter - '0';
    if (letter == '0') file.node = 10;
    if (letter >= 'A' && letter <= 'Z') file.node = 11 + (letter - 'A');
    return Finish(std::move(file), "DORINFO", "lines 7 and 8");
}

const char* DropFormatName(DropFormat format) {
    switch (format) {
        case DropFormat::Bbsdev:
            return "BBSDEV.DRP";
        case DropFormat::Door32:
            return "DOOR32.SYS";
        case DropFormat::DoorSys:
            return "DOOR.SYS";
        case DropFormat::Dorinfo:
            return "DORINFO1.DEF";
    }
    return "?";
}

}  // namespace frundak::console
