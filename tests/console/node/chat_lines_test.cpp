// The transcript's lines from the keys of both sides: a table of keys typed and the lines they finish.
#include "node/chat_lines.h"

#include <gtest/gtest.h>

namespace frundak::console {
namespace {

struct Typed {
    KeySide side;
    std::string keys;
};

// Every line the keys finish, then what the end of the chat finishes, as "S:" or "C:" and the text.
std::vector<std::string> Lines(const std::vector<Typed>& script) {
    ChatLines lines;
    std::vector<std::string> out;
    auto add = [&out](const ChatLine& line) {
        out.push_back((line.side == KeySide::Caller ? "C:" : "S:") + line.text);
    };
    for (const Typed& typed : script) {
        for (char key : typed.keys) {
            if (auto line = FollowChatKey(lines, typed.side, static_cast<uint8_t>(key))) add(*line);
        }
    }
    out.emplace_back("-- end");
    for (const ChatLine& line : FinishChatLines(lines)) add(line);
    return out;
}

constexpr KeySide kCaller = KeySide::Caller;
constexpr KeySide kSysop = KeySide::Local;

const std::string k79(79, 'x');

TEST(ChatLines, FollowEachSideFromKeysToFinishedLines) {
    const struct {
        const char* what;
        std::vector<Typed> script;
        std::vector<std::string> lines;
    } cases[] = {
        {"Enter finishes a line", {{kCaller, "hello sysop\r"}}, {"C:hello sysop", "-- end"}},
        {"an empty line is none", {{kCaller, "\r\r"}}, {"-- end"}},
        {"the sides keep their own lines while they type in turn",
         {{kCaller, "hel"}, {kSysop, "hi "}, {kCaller, "lo\r"}, {kSysop, "ann\r"}},
         {"C:hello", "S:hi ann", "-- end"}},
        {"Backspace and DEL take back a character, never more than the line",
         {{kCaller, "helpp\b\x7Fp\b\b\b\b\b\bok\r"}},
         {"C:ok", "-- end"}},
        {"the chat's commands type nothing",
         {{kSysop,
           "a\tb\x12\x1a\x1b"
           "c\r"}},
         {"S:abc", "-- end"}},
        {"code page 437 letters are kept as typed", {{kCaller, "J\x94rg\r"}}, {"C:J\x94rg", "-- end"}},
        {"a word past column 79 goes on to the next line",
         {{kCaller, std::string(70, 'a') + " bbbbbbbbcc\r"}},
         {"C:" + std::string(70, 'a'), "C:bbbbbbbbcc", "-- end"}},
        {"a word longer than a line is cut", {{kCaller, k79 + "yz\r"}}, {"C:" + k79, "C:yz", "-- end"}},
        {"a space that wraps starts nothing", {{kCaller, k79 + " z"}}, {"C:" + k79, "-- end", "C:z"}},
        {"what is being typed at the end is finished, the sysop's first",
         {{kCaller, "bye"}, {kSysop, "see you"}},
         {"-- end", "S:see you", "C:bye"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lines(c.script), c.lines) << c.what;
    }
}

}  // namespace
}  // namespace frundak::console
