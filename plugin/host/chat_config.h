// The settings: one field per ini key, read once at start-up (ReadChatConfig) and only read afterwards.
#pragma once

#include <array>
#include <cstdint>

namespace frundak {

// Seven colour indices, one per colour class: entry 0 is class 1 (upper-case letters) ... entry 6 is
// class 7 (bytes 0x80..0xFF).
using ColourSet = std::array<int16_t, 7>;

inline constexpr int kSettingTextMax = 75;  // reason, nosys, times, msg, chars, paging
inline constexpr int kSysopNameMax = 36;    // Gravok1, Gravok2
inline constexpr int kGreetMax = 79;        // Greet

inline constexpr int32_t kDefaultDelay = 150000;

struct ChatConfig {
    bool remoteexit = false;        // the caller may end the chat with ESC
    ColourSet colora{};             // colour set A (caller pane): colora1..colora7
    ColourSet colorb{};             // colour set B (sysop pane, page texts): colorb1..colorb7
    int16_t defaultMode = 1;        // the `default` key: font mode at start
    int16_t pagelen = 0;            // page tune plays and the length of the page progress bar
    int16_t area = 0;               // message area of the message to the sysop
    int32_t delay = kDefaultDelay;  // the pacing delay, a BusyWait count

    char reason[kSettingTextMax + 1] = "";
    char nosys[kSettingTextMax + 1] = "";
    char times[kSettingTextMax + 1] = "";
    char msg[kSettingTextMax + 1] = "";
    char chars[kSettingTextMax + 1] = "";
    char paging[kSettingTextMax + 1] = "";

    char Gravok1[kSysopNameMax + 1] = "";
    char Gravok2[kSysopNameMax + 1] = "";
    char Greet[kGreetMax + 1] = "";
};

// Reads all 28 keys through HostGetIniVar under the plug-in's name, with the defaults of missing keys.
ChatConfig ReadChatConfig(const char* pluginName);

}  // namespace frundak
