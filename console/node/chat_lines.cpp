#include "node/chat_lines.h"

#include "codec/text.h"

namespace frundak::console {
namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kEnter = 0x0D;

std::string& Typing(ChatLines& lines, KeySide side) { return lines.typing[side == KeySide::Caller ? 1 : 0]; }

// The finished part of a full line and what goes on: the last word, without the space before it.
ChatLine Wrap(std::string& typing, KeySide side) {
    const std::size_t space = typing.rfind(' ');
    ChatLine line{side, typing};
    if (space == std::string::npos || space == 0) {
        typing.clear();
        return line;
    }
    line.text = typing.substr(0, space);
    typing.erase(0, space + 1);
    return line;
}

}  // namespace

std::optional<ChatLine> FollowChatKey(ChatLines& lines, KeySide side, uint8_t key) {
    std::string& typing = Typing(lines, side);
    if (key == kEnter) {
        if (typing.empty()) return std::nullopt;
        ChatLine line{side, typing};
        typing.clear();
        return line;
    }
    if (key == kBackspace || key == kDelete) {
        if (!typing.empty()) typing.pop_back();
        return std::nullopt;
    }
    if (!IsPrintable(key)) return std::nullopt;
    std::optional<ChatLine> finished;
    if (typing.size() == kChatLineLength) {
        finished = Wrap(typing, side);
        if (key == ' ' && typing.empty()) return finished;  // the space that wraps starts nothing
    }
    typing += static_cast<char>(key);
    return finished;
}

std::vector<ChatLine> FinishChatLines(ChatLines& lines) {
    std::vector<ChatLine> left;
    for (KeySide side : {KeySide::Local, KeySide::Caller}) {
        std::string& typing = Typing(lines, side);
        if (!typing.empty()) left.push_back({side, typing});
        typing.clear();
    }
    return left;
}

}  // namespace frundak::console
