// BBSDEV.DRP: 19 lines of UTF-8 (version, comm type, comm parameter, alias, user key, width, height,
// ANSI, RIP, CTerm version, logoff time, charset, language, BBS software, BBS name, sysop, access level,
// node, local display). Its logoff time is a moment, not a duration, so the parser is given the clock.
#include <cctype>
#include <climits>
#include <ctime>
#include <vector>

#include "door/drop_file.h"
#include "door/drop_text.h"

namespace frundak::console {
namespace {

constexpr std::size_t kBbsdevLines = 19;

struct CommName {
    const char* name;
    CommType type;
};
// The serial kinds are named so that the door can say it does not drive them.
constexpr CommName kCommNames[] = {{"stdio", CommType::Stdio},      {"socket", CommType::Socket},
                                   {"local", CommType::Local},      {"serial", CommType::Serial},
                                   {"winserial", CommType::Serial}, {"uart", CommType::Serial},
                                   {"fossil", CommType::Serial}};

int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The zone after an ISO 8601 time: Z, +HH:MM, +HHMM or +HH, as seconds east of UTC; none: local time.
struct Zone {
    bool valid = false;
    bool local = false;
    int offset = 0;
};

Zone ZoneOffset(std::string_view zone) {
    if (zone.empty()) return {true, true, 0};
    if (zone == "Z" || zone == "z") return {true, false, 0};
    if (zone[0] != '+' && zone[0] != '-') return {};
    const int sign = zone[0] == '-' ? -1 : 1;
    zone.remove_prefix(1);
    const auto hours = Digits(zone, 0, 2);
    std::optional<int> minutes = 0;
    if (zone.size() == 5 && zone[2] == ':') {
        minutes = Digits(zone, 3, 2);
    } else if (zone.size() == 4) {
        minutes = Digits(zone, 2, 2);
    } else if (zone.size() != 2) {
        return {};
    }
    if (!hours || !minutes) return {};
    return {true, false, sign * (*hours * 3600 + *minutes * 60)};
}

// Seconds since 1970 of a logoff time written as that number or as ISO 8601 (YYYY-MM-DDTHH:MM[:SS]).
std::optional<int64_t> LogoffMoment(std::string_view text) {
    text = TrimBlanks(text);
    if (const auto number = ParseDropNumber(text)) return *number;
    const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    if (!year || !month || !day || !hour || !minute || text.size() < 16 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':')
        return std::nullopt;
    std::size_t rest = 16;
    int second = 0;
    if (rest < text.size() && text[rest] == ':') {
        const auto seconds = Digits(text, rest + 1, 2);
        if (!seconds) return std::nullopt;
        second = *seconds;
        rest += 3;
    }
    while (rest < text.size() && (text[rest] == '.' || std::isdigit(static_cast<unsigned char>(text[rest]))))
        ++rest;
    const Zone zone = ZoneOffset(text.substr(rest));
    if (!zone.valid || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        second > 60)
        return std::nullopt;
    if (zone.local) {
        std::tm local{};
        local.tm_year = *year - 1900, local.tm_mon = *month - 1, local.tm_mday = *day;
        local.tm_hour = *hour, local.tm_min = *minute, local.tm_sec = second, local.tm_isdst = -1;
        return static_cast<int64_t>(std::mktime(&local));
    }
    return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + second - zone.offset;
}

std::optional<Charset> CharsetNamed(std::string_view name) {
    name = TrimBlanks(name);
    if (EqualsIgnoringCase(name, "UTF-8") || EqualsIgnoringCase(name, "UTF8")) return Charset::Utf8;
    for (const char* cp437 : {"IBM437", "CP437", "437", "US-ASCII", "ASCII"}) {
        if (EqualsIgnoringCase(name, cp437)) return Charset::Cp437;
    }
    return std::nullopt;
}

bool Yes(std::string_view text) { return EqualsIgnoringCase(TrimBlanks(text), "Y"); }

}  // namespace

DropParse ParseBbsdevDrp(std::string_view text, int64_t now) {
    const auto fail = [](const std::string& what) { return DropParse{std::nullopt, "BBSDEV.DRP: " + what}; };
    const std::vector<std::string_view> lines = SplitDropLines(text);
    if (lines.size() < kBbsdevLines)
        return fail(std::to_string(lines.size()) + " lines, expected " + std::to_string(kBbsdevLines));
    if (!StartsWithIgnoringCase(TrimBlanks(lines[0]), "1."))
        return fail("line 1: version \"" + std::string(lines[0]) + "\", expected 1.x");
    DropFile file;
    file.format = DropFormat::Bbsdev;
    const std::string_view comm = TrimBlanks(lines[1]);
    bool known = false;
    for (const CommName& entry : kCommNames) {
        if (EqualsIgnoringCase(comm, entry.name)) file.commType = entry.type, known = true;
    }
    if (!known) return fail("line 2: unknown comm type \"" + std::string(comm) + "\"");
    if (file.commType == CommType::Socket) {
        const auto fd = ParseDropNumber(lines[2]);
        if (!fd || *fd < 0 || *fd > INT_MAX)
            return fail("line 3: expected the socket's descriptor, not \"" + std::string(lines[2]) + "\"");
        file.commHandle = static_cast<int>(*fd);
    }
    if (HoldsControlBytes(lines[3])) return fail("line 4: control bytes in the caller's name");
    file.callerName = DropNameToCp437(lines[3]);
    const auto width = ParseDropNumber(lines[5]), height = ParseDropNumber(lines[6]);
    if (width && *width > 0 && *width <= 1000) file.screenColumns = static_cast<int>(*width);
    if (height && *height > 0 && *height <= 255) file.screenRows = static_cast<int>(*height);
    file.emulation = Yes(lines[7]) ? Emulation::Ansi : Yes(lines[8]) ? Emulation::Rip : Emulation::Ascii;
    if (const auto logoff = LogoffMoment(lines[10]); logoff && *logoff > now)
        file.secondsLeft = static_cast<int>(std::min<int64_t>(*logoff - now, kMaxSecondsLeft));
    file.charset = CharsetNamed(lines[11]);
    file.bbsSoftware = DropNameToCp437(lines[13]);
    file.bbsName = DropNameToCp437(lines[14]);
    const auto node = ParseDropNumber(lines[17]);
    if (node && *node >= 1 && *node <= 65535) file.node = static_cast<int>(*node);
    if (file.callerName.empty()) return fail("no caller's name in line 4");
    return {std::move(file), {}};
}

}  // namespace frundak::console
