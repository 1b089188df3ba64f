/*
 * Builds one line of text from a BoardStart, clause by clause in a fixed order, with the chat
 * hours put into words by HoursText. It reads nothing but its argument.
 */
#include "app/start_line.h"

#include <string_view>
#include <vector>

namespace frundak::console {
namespace {

// Sets the printing order, which the map would give alphabetically; a key not listed here is not
// printed.
constexpr std::string_view kDays[] = {"daily",    "monday", "tuesday",  "wednesday",
                                      "thursday", "friday", "saturday", "sunday"};

// A day with empty ranges prints as "none", a day missing from the map not at all: daily "18-23"
// and an empty sunday give "daily 18-23, sunday none".
std::string HoursText(const std::map<std::string, std::string>& hours) {
    if (hours.empty()) return "always";
    std::string text;
    for (std::string_view day : kDays) {
        const auto found = hours.find(std::string(day));
        if (found == hours.end()) continue;
        if (!text.empty()) text += ", ";
        text += std::string(day) + " " + (found->second.empty() ? std::string("none") : found->second);
    }
    return text;
}

}  // namespace

std::string BoardStartLine(const BoardStart& start) {
    std::string line =
        "Board started with " + start.pluginFile + " and " + start.configFolder + " on " + start.telnet;
    line += start.ssh.empty()
                ? ", SSH off"
                : ", SSH on " + start.ssh + (start.sshLegacy ? " (with the legacy algorithms)" : "");
    line += start.web.empty() ? ", web off" : ", web callers on " + start.web;
    if (!start.web.empty())
        line += start.webProxy.empty() ? " (no proxy)" : " behind the proxy " + start.webProxy;
    line += ", " + std::to_string(start.nodes) + " nodes";
    // With telnet and web passed, the clause reads "; sockets from systemd: telnet, web".
    std::vector<std::string> passed;
    if (start.telnetPassed) passed.emplace_back("telnet");
    if (start.sshPassed) passed.emplace_back("SSH");
    if (start.webPassed) passed.emplace_back("web");
    if (passed.empty()) {
        line += "; sockets opened by the board";
    } else {
        line += "; sockets from systemd:";
        for (std::size_t i = 0; i < passed.size(); ++i) line += (i == 0 ? " " : ", ") + passed[i];
    }
    line += "; chat hours: " + HoursText(start.hours);
    line += start.transcripts ? "; transcripts on" : "; transcripts off";
    return line;
}

}  // namespace frundak::console
