#include "functions/line_input.h"

#include "codec/text.h"

namespace frundak::console {
namespace {

constexpr uint16_t kBackspace = 8;
constexpr uint16_t kTab = 9;
constexpr uint16_t kEnter = 13;
constexpr uint16_t kEscape = 27;
constexpr uint16_t kDelete = 127;
constexpr char kRubOut[] = "\b \b";

}  // namespace

LineStep LineKey(std::string& line, const LineRules& rules, uint16_t key) {
    if (key == kEnter) return {LineEvent::Entered, ""};
    if (key == kEscape && rules.escapeCancels) {
        line.clear();
        return {LineEvent::Cancelled, ""};
    }
    if (key == kBackspace || (key == kDelete && rules.deleteRubsOut)) {
        if (line.empty()) return {};
        line.pop_back();
        return {LineEvent::RubbedOut, kRubOut};
    }
    if (key == kTab && rules.tabIsBlank) key = ' ';
    if (key > 0xFF || !IsPrintable(static_cast<uint8_t>(key))) return {};
    if (line.size() >= rules.longest) return {LineEvent::Full, ""};
    line += static_cast<char>(key);
    return {LineEvent::Typed, std::string(1, static_cast<char>(key))};
}

}  // namespace frundak::console
