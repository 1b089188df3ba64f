// What the chat's tests share: a configuration with a short pacing delay and two sysop names, the
// pacing delays of building the chat screen, and a trace of chosen host calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/chat_config.h"
#include "test_host.h"

namespace frundak::testing {

inline constexpr int kLogoDelays = 78;

inline ChatConfig TestConfig(const char* greeting = "", int16_t fontMode = 1) {
    ChatConfig config;
    config.delay = 1;
    config.defaultMode = fontMode;
    std::strcpy(config.Gravok1, "Sysop");
    std::strcpy(config.Gravok2, "The Boss");
    std::strcpy(config.Greet, greeting);
    config.colora = {9, 11, 14, 13, 12, 10, 15};
    config.colorb = {12, 14, 10, 11, 13, 9, 15};
    return config;
}

// The delays of building the chat screen: both title reveals and the logo.
inline int ScreenDelays(const char* sysopName, const char* callerName) {
    return static_cast<int>(std::strlen(sysopName) + 4 + std::strlen(callerName) + 4) + kLogoDelays;
}

// The calls with the given names, each with its arguments, in the order they were made.
inline std::vector<std::string> Trace(const TestHost& host, const std::set<std::string>& names) {
    std::vector<std::string> trace;
    for (const HostCall& call : host.calls) {
        if (names.count(call.name) == 0) continue;
        std::string line = call.name;
        for (const std::string& arg : call.args) line += " " + arg;
        trace.push_back(line);
    }
    return trace;
}

}  // namespace frundak::testing
