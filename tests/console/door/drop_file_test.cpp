// The drop file formats from their bytes: names, node, time left, emulation, the caller's line.
#include "door/drop_file.h"

#include <gtest/gtest.h>

#include "drop_files.h"

namespace frundak::console {
namespace {

using test::Bbsdev;
using test::Door32;
using test::DoorSys;
using test::Dorinfo;
using test::DropText;

constexpr int64_t kNow = 1'700'000'000;

DropFile Must(const DropParse& parsed) {
    EXPECT_EQ(parsed.error, "");
    return parsed.file.value_or(DropFile{});
}

TEST(DropFiles, ReadEachFormatWithEitherLineEnd) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        const DropFile door32 =
            Must(ParseDoor32Sys(Door32("2", "7", "Synchronet 3.20", "Johnny", "60", eol)));
        EXPECT_EQ(door32.callerName, "Johnny");
        EXPECT_EQ(door32.node, 3);
        EXPECT_EQ(door32.secondsLeft, 3600);
        EXPECT_EQ(door32.emulation, Emulation::Ansi);
        EXPECT_EQ(door32.commType, CommType::Telnet);
        EXPECT_EQ(door32.commHandle, 7);
        EXPECT_EQ(door32.bbsSoftware, "Synchronet 3.20");

        const DropFile doorSys = Must(ParseDoorSys(DoorSys("1800", "30", "Alias", 52, eol)));
        EXPECT_EQ(doorSys.callerName, "Alias");
        EXPECT_EQ(doorSys.node, 5);
        EXPECT_EQ(doorSys.screenRows, 24);
        EXPECT_EQ(doorSys.emulation, Emulation::Ansi);
        EXPECT_EQ(doorSys.commType, CommType::Serial);

        const DropFile dorinfo = Must(ParseDorinfo(Dorinfo("Jane", "Caller", "45", eol), '1'));
        EXPECT_EQ(dorinfo.callerName, "Jane Caller");
        EXPECT_EQ(dorinfo.bbsName, "Gates BBS");
        EXPECT_EQ(dorinfo.secondsLeft, 45 * 60);
        EXPECT_EQ(dorinfo.node, 1);

        const DropFile bbsdev =
            Must(ParseBbsdevDrp(Bbsdev("socket", "9", "Stingray", "", "UTF-8", eol), kNow));
        EXPECT_EQ(bbsdev.callerName, "Stingray");
        EXPECT_EQ(bbsdev.commType, CommType::Socket);
        EXPECT_EQ(bbsdev.commHandle, 9);
        EXPECT_EQ(bbsdev.node, 7);
        EXPECT_EQ(bbsdev.screenRows, 25);
        EXPECT_EQ(bbsdev.screenColumns, 80);
        EXPECT_EQ(bbsdev.charset, Charset::Utf8);
        EXPECT_EQ(bbsdev.bbsSoftware, "Synchronet 3.21");
        EXPECT_EQ(bbsdev.bbsName, "Test Board");
    }
}

TEST(DropFiles, TakeTheAliasFirstAndTheRealNameWithoutOne) {
    EXPECT_EQ(Must(ParseDoor32Sys(Door32("2", "7", "Mystic", "", "60"))).callerName, "Real Name");
    EXPECT_EQ(Must(ParseDoorSys(DoorSys("0", "30", ""))).callerName, "Real Name");
    // The 31-line form has no alias line at all.
    const DropFile shortForm = Must(ParseDoorSys(DoorSys("600", "10", "never read", 31)));
    EXPECT_EQ(shortForm.callerName, "Real Name");
    EXPECT_EQ(shortForm.secondsLeft, 600);
    EXPECT_EQ(Must(ParseDorinfo(Dorinfo("Sysop", "", "10"), '1')).callerName, "Sysop");
    // ENiGMA writes its one user name as both halves.
    EXPECT_EQ(Must(ParseDorinfo(Dorinfo("opfrun", "opfrun", "10"), '1')).callerName, "opfrun");
    EXPECT_EQ(Must(ParseDorinfo(Dorinfo("Opfrun", "opfrun", "10"), '1')).callerName, "Opfrun opfrun");
}

TEST(DropFiles, TakeTimeInSecondsOrMinutesAndNonsenseAsUnknown) {
    struct Case {
        const char* what;
        DropParse parsed;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {"DOOR32 minutes", ParseDoor32Sys(Door32("2", "7", "Mystic", "a", "60")), 3600},
        {"DOOR32 minutes past the clamp", ParseDoor32Sys(Door32("2", "7", "Mystic", "a", "9999")), 546 * 60},
        {"DOOR32 zero", ParseDoor32Sys(Door32("2", "7", "Mystic", "a", "0")), std::nullopt},
        {"DOOR32 negative", ParseDoor32Sys(Door32("2", "7", "Mystic", "a", "-3")), std::nullopt},
        {"DOOR32 unreadable", ParseDoor32Sys(Door32("2", "7", "Mystic", "a", "lots")), std::nullopt},
        {"WWIV's seconds in DOOR32", ParseDoor32Sys(Door32("0", "7", "WWIV 5.7", "a", "5400")), 5400},
        {"DOOR.SYS seconds before minutes", ParseDoorSys(DoorSys("1800", "99", "a")), 1800},
        {"DOOR.SYS minutes when seconds are 0", ParseDoorSys(DoorSys("0", "20", "a")), 1200},
        {"DOOR.SYS seconds past the clamp", ParseDoorSys(DoorSys("99999", "0", "a")), 32760},
        {"DOOR.SYS both 0", ParseDoorSys(DoorSys("0", "0", "a")), std::nullopt},
        {"DORINFO minutes", ParseDorinfo(Dorinfo("a", "b", "45"), '1'), 2700},
        {"DORINFO zero", ParseDorinfo(Dorinfo("a", "b", "0"), '1'), std::nullopt},
        {"BBSDEV logoff as seconds since 1970", ParseBbsdevDrp(Bbsdev("stdio", "", "a", "1700000600"), kNow),
         600},
        {"BBSDEV logoff in UTC", ParseBbsdevDrp(Bbsdev("stdio", "", "a", "2023-11-14T22:33:20Z"), kNow),
         1200},
        {"BBSDEV logoff with a zone",
         ParseBbsdevDrp(Bbsdev("stdio", "", "a", "2023-11-14T23:33:20+01:00"), kNow), 1200},
        {"BBSDEV logoff far ahead", ParseBbsdevDrp(Bbsdev("stdio", "", "a", "2030-01-01T00:00:00Z"), kNow),
         32760},
        {"BBSDEV no logoff", ParseBbsdevDrp(Bbsdev("stdio", "", "a", ""), kNow), std::nullopt},
        {"BBSDEV logoff passed", ParseBbsdevDrp(Bbsdev("stdio", "", "a", "1600000000"), kNow), std::nullopt},
        {"BBSDEV logoff nonsense", ParseBbsdevDrp(Bbsdev("stdio", "", "a", "soon"), kNow), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.parsed.error, "");
        EXPECT_EQ(c.parsed.file->secondsLeft, c.seconds);
    }
}

TEST(DropFiles, KeepNamesInCodePage437WhateverTheBoardWrote) {
    struct Case {
        const char* what;
        std::string alias;
        std::string name;
    };
    const Case cases[] = {
        {"UTF-8", "J\xC3\xBCrgen \xE2\x96\x92", "J\x81rgen \xB1"},
        {"code page 437", "J\x81rgen \xB1", "J\x81rgen \xB1"},
        {"UTF-8 without a code page 437 glyph", "\xE6\x97\xA5\xE6\x9C\xAC", "??"},
        {"blanks around", "  Spaced Out \t", "Spaced Out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Must(ParseDoor32Sys(Door32("2", "7", "Mystic", c.alias, "60"))).callerName, c.name);
        EXPECT_EQ(Must(ParseBbsdevDrp(Bbsdev("stdio", "", c.alias, ""), kNow)).callerName, c.name);
    }
}

TEST(DropFiles, ReadEmulationAndTheLineAsTheFormatsWriteThem) {
    EXPECT_EQ(Must(ParseDoor32Sys(DropText(11, {{7, "a"}, {10, "0"}}))).emulation, Emulation::Ascii);
    EXPECT_EQ(Must(ParseDoor32Sys(DropText(11, {{7, "a"}, {10, "3"}}))).emulation, Emulation::Rip);
    EXPECT_EQ(Must(ParseDoorSys(DropText(52, {{10, "a"}, {20, "NG"}}))).emulation, Emulation::Ascii);
    EXPECT_EQ(Must(ParseDoorSys(DropText(52, {{1, "COM0:"}, {10, "a"}}))).commType, CommType::Local);
    EXPECT_EQ(Must(ParseDorinfo(DropText(13, {{7, "a"}, {10, "0"}}), '1')).emulation, Emulation::Ascii);
    EXPECT_EQ(Must(ParseDorinfo(DropText(13, {{7, "a"}, {10, "2"}}), '1')).emulation, Emulation::Ansi);
    std::string noAnsi = Bbsdev("local", "", "a", "");
    noAnsi.replace(noAnsi.find("\r\nY\r\n"), 5, "\r\nN\r\n");
    EXPECT_EQ(Must(ParseBbsdevDrp(noAnsi, kNow)).emulation, Emulation::Ascii);
    EXPECT_EQ(Must(ParseBbsdevDrp(noAnsi, kNow)).commType, CommType::Local);
    // Boards write -1 for no handle, some as an unsigned number.
    EXPECT_FALSE(Must(ParseDoor32Sys(Door32("2", "-1", "x", "a", "1"))).commHandle);
    EXPECT_FALSE(Must(ParseDoor32Sys(Door32("2", "4294967295", "x", "a", "1"))).commHandle);
    EXPECT_EQ(Must(ParseDoor32Sys(Door32("0", "5", "x", "a", "1"))).commType, CommType::Local);
}

TEST(DropFiles, TakeTheNodeOfADorinfoFromItsName) {
    const std::pair<char, int> cases[] = {{'1', 1}, {'9', 9}, {'0', 10}, {'A', 11}, {'c', 13}, {'Z', 36}};
    for (const auto& [letter, node] : cases) {
        EXPECT_EQ(Must(ParseDorinfo(Dorinfo("a", "b", "1"), letter)).node, node) << letter;
    }
}

TEST(DropFiles, RefuseWhatTheyCannotReadWithoutGuessing) {
    struct Case {
        DropParse parsed;
        const char* error;
    };
    const Case cases[] = {
        {ParseDoor32Sys("2\r\n7\r\n"), "DOOR32.SYS: 2 lines, expected 11"},
        {ParseDoor32Sys(DropText(11, {{6, ""}, {7, " "}})), "DOOR32.SYS: no caller's name in line 7 or 6"},
        {ParseDoorSys(DropText(30, {})), "DOOR.SYS: 30 lines, expected 52 (or 31)"},
        {ParseDorinfo(DropText(11, {}), '1'), "DORINFO: 11 lines, expected 13"},
        {ParseDorinfo(DropText(13, {{7, ""}, {8, ""}}), '1'), "DORINFO: no caller's name in lines 7 and 8"},
        {ParseBbsdevDrp(DropText(18, {}), kNow), "BBSDEV.DRP: 18 lines, expected 19"},
        {ParseBbsdevDrp(Bbsdev("carrier-pigeon", "", "a", ""), kNow),
         "BBSDEV.DRP: line 2: unknown comm type \"carrier-pigeon\""},
        {ParseBbsdevDrp(Bbsdev("socket", "", "a", ""), kNow),
         "BBSDEV.DRP: line 3: expected the socket's descriptor, not \"\""},
        {ParseBbsdevDrp(Bbsdev("stdio", "", "", ""), kNow), "BBSDEV.DRP: no caller's name in line 4"},
        {ParseDoor32Sys(DropText(11, {{7, "Ev\x1b[2Jil"}})),
         "DOOR32.SYS: line 7: control bytes in the caller's name"},
        {ParseDoor32Sys(DropText(11, {{6, "a\x07"}, {7, "b"}})),
         "DOOR32.SYS: line 6: control bytes in the caller's name"},
        {ParseDoorSys(DropText(52, {{10, "a"}, {36, "x\x01y"}})),
         "DOOR.SYS: line 36: control bytes in the caller's name"},
        {ParseDorinfo(DropText(13, {{7, "a"}, {8, "\x7F"}}), '1'),
         "DORINFO: line 8: control bytes in the caller's name"},
        {ParseDorinfo(DropText(13, {{7,
                                     "J\xC2\x9B"
                                     "2J"}}),
                      '1'),
         "DORINFO: line 7: control bytes in the caller's name"},
        {ParseBbsdevDrp(Bbsdev("stdio", "", "\x1b]0;x", ""), kNow),
         "BBSDEV.DRP: line 4: control bytes in the caller's name"},
        {ParseBbsdevDrp("2.0\r\n" + DropText(18, {}), kNow),
         "BBSDEV.DRP: line 1: version \"2.0\", expected 1.x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.parsed.error, c.error);
        EXPECT_EQ(c.parsed.file.has_value(), std::string(c.error).empty()) << c.error;
    }
}

}  // namespace
}  // namespace frundak::console
