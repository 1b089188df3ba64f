// Drop files as boards write them, for the tests: every line given, the rest filled as the board
// would, with the line end chosen.
#pragma once

#include <map>
#include <string>

namespace frundak::console::test {

// Lines 1..count; lines not given are "0". eol: "\n" or "\r\n".
inline std::string DropText(int count, const std::map<int, std::string>& lines, const char* eol = "\r\n") {
    std::string text;
    for (int n = 1; n <= count; ++n) {
        const auto found = lines.find(n);
        text += (found == lines.end() ? std::string("0") : found->second) + eol;
    }
    return text;
}

inline std::string Door32(const std::string& comm, const std::string& handle, const std::string& software,
                          const std::string& alias, const std::string& minutes, const char* eol = "\r\n") {
    return DropText(11,
                    {{1, comm},
                     {2, handle},
                     {3, "115200"},
                     {4, software},
                     {5, "1"},
                     {6, "Real Name"},
                     {7, alias},
                     {8, "50"},
                     {9, minutes},
                     {10, "1"},
                     {11, "3"}},
                    eol);
}

inline std::string DoorSys(const std::string& seconds, const std::string& minutes, const std::string& alias,
                           int count = 52, const char* eol = "\r\n") {
    return DropText(count,
                    {{1, "COM1:"},
                     {4, "5"},
                     {10, "Real Name"},
                     {18, seconds},
                     {19, minutes},
                     {20, "GR"},
                     {21, "24"},
                     {36, alias}},
                    eol);
}

inline std::string Dorinfo(const std::string& first, const std::string& last, const std::string& minutes,
                           const char* eol = "\r\n") {
    return DropText(13,
                    {{1, "Gates BBS"},
                     {2, "Dick"},
                     {3, "Sysop"},
                     {4, "COM1"},
                     {5, "38400 BAUD,N,8,1"},
                     {7, first},
                     {8, last},
                     {9, "Town"},
                     {10, "1"},
                     {11, "10"},
                     {12, minutes},
                     {13, "-1"}},
                    eol);
}

inline std::string Bbsdev(const std::string& comm, const std::string& parameter, const std::string& alias,
                          const std::string& logoff, const std::string& charset = "UTF-8",
                          const char* eol = "\r\n") {
    return DropText(19,
                    {{1, "1.0"},
                     {2, comm},
                     {3, parameter},
                     {4, alias},
                     {5, "42"},
                     {6, "80"},
                     {7, "25"},
                     {8, "Y"},
                     {9, "N"},
                     {10, ""},
                     {11, logoff},
                     {12, charset},
                     {13, "en-US"},
                     {14, "Synchronet 3.21"},
                     {15, "Test Board"},
                     {16, "Sysop Name"},
                     {17, "50"},
                     {18, "7"},
                     {19, "N"}},
                    eol);
}

}  // namespace frundak::console::test
