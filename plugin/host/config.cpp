#include <cstdlib>
#include <cstring>

#include "host/chat_config.h"
#include "host/host.h"

namespace frundak {
namespace {

constexpr int kNumberMax = 5;
constexpr int kDelayMax = 10;

int16_t ReadNumber(const char* plugin, const char* key, char (&buffer)[kDelayMax + 1]) {
    HostGetIniVar(plugin, key, buffer, kNumberMax);
    return static_cast<int16_t>(std::atoi(buffer));
}

template <std::size_t N>
void ReadText(const char* plugin, const char* key, char (&text)[N]) {
    HostGetIniVar(plugin, key, text, static_cast<int>(N - 1));
}

}  // namespace

ChatConfig ReadChatConfig(const char* pluginName) {
    ChatConfig config;
    // The numeric keys share one read buffer; each read replaces its content.
    char number[kDelayMax + 1];

    HostGetIniVar(pluginName, "remoteexit", number, kNumberMax);
    config.remoteexit = number[0] != '\0';  // any non-empty value, "0" and "no" included
    static const char* const kColorA[7] = {"colora1", "colora2", "colora3", "colora4",
                                           "colora5", "colora6", "colora7"};
    static const char* const kColorB[7] = {"colorb1", "colorb2", "colorb3", "colorb4",
                                           "colorb5", "colorb6", "colorb7"};
    for (int i = 0; i < 7; ++i) config.colora[i] = ReadNumber(pluginName, kColorA[i], number);
    for (int i = 0; i < 7; ++i) config.colorb[i] = ReadNumber(pluginName, kColorB[i], number);
    config.defaultMode = ReadNumber(pluginName, "default", number);
    config.pagelen = ReadNumber(pluginName, "pagelen", number);
    config.area = ReadNumber(pluginName, "area", number);
    HostGetIniVar(pluginName, "delay", number, kDelayMax);
    config.delay = static_cast<int32_t>(std::atol(number));

    ReadText(pluginName, "reason", config.reason);
    ReadText(pluginName, "nosys", config.nosys);
    ReadText(pluginName, "times", config.times);
    ReadText(pluginName, "msg", config.msg);
    ReadText(pluginName, "chars", config.chars);
    ReadText(pluginName, "paging", config.paging);

    if (config.delay == 0) config.delay = kDefaultDelay;
    if (config.defaultMode == 0) config.defaultMode = 1;

    ReadText(pluginName, "Gravok1", config.Gravok1);
    ReadText(pluginName, "Gravok2", config.Gravok2);
    ReadText(pluginName, "Greet", config.Greet);
    return config;
}

}  // namespace frundak
